// The names that other native code links against: extern "C", visible in the shared object.
#pragma once

#define PELAKITE_EXPORT extern "C" __attribute__((visibility("default")))

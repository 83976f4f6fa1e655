// Docstrings that carry their call's signature.
#pragma once

// The first lines give Python the signature (inspect.signature, help()); __doc__ keeps only the
// text after them. `name` is the function's, method's or type's own name.
#define PELAKITE_SIGNATURE(name, parameters) name "(" parameters ")\n--\n\n"

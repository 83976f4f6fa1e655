// What frame drawing keeps between calls and publishes to the drawing functions: the scale of
// the view being drawn and the frame-rate count.
#pragma once

#include "support/frame_rate.h"

// Port size over view size of the view being drawn, 1.0 for a frame drawn unscaled; 0.0 until
// the first frame. draw_rectangle converts room coordinates through them.
extern double g_view_xscale;
extern double g_view_yscale;

// The frames of the current wall-clock second, published as tavapi.fps once a second.
extern FrameRate g_frame_rate;

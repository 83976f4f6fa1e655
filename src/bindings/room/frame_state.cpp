// The state frame drawing keeps for the life of the process.
#include "bindings/room/frame_state.h"

double g_view_xscale = 0.0;
double g_view_yscale = 0.0;
FrameRate g_frame_rate;

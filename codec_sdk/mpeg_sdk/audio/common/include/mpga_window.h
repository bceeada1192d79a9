// The 512-tap window of the Layer I/II polyphase filterbanks.
#pragma once

// The synthesis window D[0..511], built once on first use. The analysis window is the same
// prototype at 1/32 of the gain: C[i] = D[i] / 32.
const double* mpga_synthesis_window();

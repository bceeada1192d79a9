// Intentionally empty: only its location matters.
extern "C" int zdrt_orb_anchor_marker() { return 0; }

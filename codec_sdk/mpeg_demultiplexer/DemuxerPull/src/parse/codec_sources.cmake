# Codec adapters: video, audio, PVA, MPEG video, transport and VC-1.

// The stand-in XML converter {18C628EE-…} and the creatable stand-in timeline {78530B75-…} of
// the timeline stand-in's module. The converter writes a stand-in timeline's model (visual and
// audio segments, audio-extension clips) as an XML timeline file, and reads such a file back
// into a stand-in timeline, replacing those parts of its model only when the whole file reads;
// calls are logged as "ZDXml2Dex" (9 WriteXMLFile, 10 ReadXMLFile).
#pragma once

#include "DESInterfaces.h"
#include "timeline_standin/model.h"

// Class-factory creators of the two classes.
HRESULT StandinCreateXml2Dex(IUnknown* outer, REFIID riid, void** ppv);
HRESULT StandinCreateAMTimeline(IUnknown* outer, REFIID riid, void** ppv);

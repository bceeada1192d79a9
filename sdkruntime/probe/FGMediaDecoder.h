// The decoding graph of one file: inside a graph its caller owns, the chain from the file to
// unconnected output pins carrying decoded video and decoded audio, chosen by the extension.
#pragma once

#include "com/bstr.h"
#include "graph/graph.h"

class FGMediaDecoder {
 public:
  // Copies the path and derives its lower-case extension (the text after the last ".").
  explicit FGMediaDecoder(BSTR path);
  virtual ~FGMediaDecoder();
  FGMediaDecoder(const FGMediaDecoder&) = delete;
  FGMediaDecoder& operator=(const FGMediaDecoder&) = delete;

  // Builds the chain and hands out the decoded-video and decoded-audio output pins (either
  // pointer may be null; each pin may come back null). E_POINTER for a null builder or graph or
  // both outputs null, E_NOTIMPL for an extension outside the table; VFW_S_AUDIO_NOT_RENDERED is
  // or-ed in when the audio branch failed.
  HRESULT BuildGraph(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio);

  // Set by the MP4 build for a video of 720 lines or more.
  bool IsHD() const { return m_bHD; }
  BSTR Extension() const { return m_bsExt; }

 private:
  HRESULT StartSource(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, REFCLSID clsid, IBaseFilter** source);
  HRESULT StartDemultiplexed(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, REFCLSID clsid, DWORD context,
                             LPCWSTR name, IBaseFilter** demux);
  HRESULT BuildProgramStream(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio);
  HRESULT BuildTransportStream(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio);
  HRESULT BuildMovSource(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio,
                         DWORD* videoCode, DWORD* audioCode);
  HRESULT BuildMp4(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio);
  HRESULT BuildOwnMp4(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** video, IPin** audio);
  HRESULT BuildMp3(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IPin** audio);

  BSTR m_bsPath = nullptr;
  BSTR m_bsExt = nullptr;
  bool m_bHD = false;
  bool m_bMovSourceStarted = false;  // the last BuildMovSource made and loaded the MOV/3GP source
};

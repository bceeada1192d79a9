// For tests: the player stand-in registered into a private registry folder and made by the
// runtime's render factory (render type 2), as the runtime makes its preview player. The
// doubles folder holds zdplayer_standin.so.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Environment.h"
#include "RenderFactory.h"
#include "com/api.h"
#include "outside/recording.h"
#include "player_standin/control.h"
#include "zandu_test/peers.h"

class StandinPlayerSession {
 public:
  // Registers and makes the player; failures are test failures and leave player() null.
  void Open(const std::string& doublesDir) {
    ::setenv("ZANDU_REGISTRY_DIR", registry_.path().c_str(), 1);
    ASSERT_EQ(outside_register_module(doublesDir + "/zdplayer_standin.so"), S_OK);
    outside_reset();
    Environment env;
    env.SetRenderGUID(2, CLSID_StandinPreviewPlayer);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(RenderFactory::CreateWndRenderer(env, &unknown), S_OK);
    player_ = static_cast<IZDPreviewPlayer*>(unknown);  // asked for the player interface
    ASSERT_EQ(player_->QueryInterface(IID_IStandinPlayer, reinterpret_cast<void**>(&control_)), S_OK);
  }
  void Close() {
    if (control_) control_->Release();
    if (player_) player_->Release();
    control_ = nullptr;
    player_ = nullptr;
    outside_reset();
    ::unsetenv("ZANDU_REGISTRY_DIR");
  }
  ~StandinPlayerSession() { Close(); }

  IZDPreviewPlayer* player() const { return player_; }
  IStandinPlayer* control() const { return control_; }

 private:
  zandu_test::TempDir registry_;
  IZDPreviewPlayer* player_ = nullptr;
  IStandinPlayer* control_ = nullptr;
};

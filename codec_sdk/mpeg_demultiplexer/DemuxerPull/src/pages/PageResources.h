// The demultiplexer module's page resources: dialogs 101 (About, demultiplexer), 107
// (Settings) and 108 (About, stream parser), strings 1 and 2, the logo bitmap 111 and the
// version record.
#pragma once

#include "ui/resources.h"

constexpr int IDD_ABOUT_DEMUX = 101;
constexpr int IDD_SETTINGS = 107;
constexpr int IDD_ABOUT_PARSER = 108;
constexpr int IDB_LOGO = 111;
constexpr int IDS_SETTINGS_TITLE = 1;
constexpr int IDS_ABOUT_TITLE = 2;
constexpr int IDC_ABOUT_PARSER_NAME = 1004;
constexpr int IDC_ABOUT_NOTICE = 1005;
constexpr int IDC_ABOUT_WEB = 1006;
constexpr int IDC_ABOUT_DEMUX_NAME = 1007;
constexpr int IDC_ABOUT_VERSION = 1032;

// Registers the module's resources under the module's instance with the given version record
// (null: the module has none). The record is copied.
void MpgDmxRegisterResources(const VS_FIXEDFILEINFO* version);
// The version record of the module's own version.
VS_FIXEDFILEINFO MpgDmxVersionRecord();

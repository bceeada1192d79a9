// A language library for the tests: a few of the dialogs' strings in its language, and a version
// record (the dialog library's unless built as another version). It registers its resources as
// it loads and withdraws them as it unloads.
#include "ui/resources.h"

namespace {

const UiStringResource kStrings[] = {
    {1136, LANGUAGE_INTERNAL},
    {1158, "[" LANGUAGE_CODE "] %s: no help (%n %d %s 100%%)"},
    {1342, "[" LANGUAGE_CODE "] settings file unreadable:"},
};

const VS_FIXEDFILEINFO kVersion = {0xFEEF04BD, 0x10000, LANGUAGE_VERSION_MS, 0, LANGUAGE_VERSION_MS, 0, 0x3F, 0, 0x40004,
                                   2, 0, 0, 0};
const UiModuleResources kResources = {nullptr, 0, kStrings, 3, nullptr, 0, nullptr, 0, &kVersion};

__attribute__((constructor)) void register_resources() {
  ui_register_resources(ui_module_instance(reinterpret_cast<const void*>(&register_resources)), &kResources);
}
__attribute__((destructor)) void withdraw_resources() {
  ui_register_resources(ui_module_instance(reinterpret_cast<const void*>(&register_resources)), nullptr);
}

}  // namespace

// The pages' built-in resources: their dialog templates (1000, 1048, 1050, 1051, 1052, the audio
// details 108 and 109 and the matrix dialog 105) and the texts they show, registered with the
// rest of the library's resources.
#pragma once

#include "ui/resources.h"

const UiDialogTemplate* page_dialog_templates(int* count);
const UiStringResource* page_strings(int* count);

#include "EditMediaVideoInfo.h"

EditMediaVideoInfo::EditMediaVideoInfo(float duration) : m_videoSource(duration) {}

EditMediaVideoInfo::~EditMediaVideoInfo() { m_pUndoGroup.reset(); }

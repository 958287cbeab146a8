// Old place of formats/workspace.h, kept for the window's files until they include that.
#pragma once
#include "formats/workspace.h"

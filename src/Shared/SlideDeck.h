#pragma once

// The stored slide deck lives with the other deck records.
#include "Shared/Slides/SlideDeck.h"

#pragma once

// The block is part of the public host layer; this name stays for the library's own includes.
#include "qelps/AudioFormatBlock.h"

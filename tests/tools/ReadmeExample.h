#pragma once
// The README's library example (ReadmeExample.cpp).
long ListFrames(const char* path);

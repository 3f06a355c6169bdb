// Pictures made for tests and benchmarks with the imaging component's encoders.
#pragma once
#include <windows.h>
#include <string>

// A picture in a format WIC encodes (GUID_ContainerFormatPng, ...), of one
// colour, or of noise seeded by `seed` when it is nonzero (which does not
// compress: a PNG of noise weighs about its pixels' bytes); "" when there is
// no such encoder.
std::string EncodePicture(const GUID& container, int width, int height, COLORREF color, unsigned seed = 0);

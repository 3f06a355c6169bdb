// Decodes a cached picture with the Windows Imaging Component into a bitmap
// the viewer can draw. Any thread with COM initialised.
#pragma once
#include <windows.h>

// What a picture may cost. One larger than the source caps is not decoded at
// all (a 30,000 x 30,000 picture, a decompression bomb); the bitmap made of
// one within them is scaled down to fit the bitmap caps, keeping its shape.
inline constexpr int kMaxPictureSourceSide = 16384;
inline constexpr long long kMaxPictureSourcePixels = 16ll * 1024 * 1024;   // 64 MB decoded
inline constexpr int kMaxPictureBitmapWidth = 1024;    // wider than any page the viewer lays out
inline constexpr int kMaxPictureBitmapHeight = 4096;

// The first frame as a top-down 32-bit DIB section with premultiplied alpha;
// *width and *height get the picture's own size. Null when the file is no
// picture WIC reads, is cut or lies about itself, or is over the caps.
HBITMAP DecodePicture(const WCHAR* path, int* width, int* height);

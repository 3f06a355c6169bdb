/*
 * Turns a picture file into a GDI bitmap through a chain of WIC objects: decoder, first frame,
 * scaler if needed, format converter. Each stage wraps the one before, and CopyPixels at the end
 * pulls the pixels through them into the DIB section. Every failure returns null and leaves *width
 * and *height untouched.
 */
#include "ui/PictureDecoder.h"
#include <wincodec.h>
#include <algorithm>
#include "base/ScopedHandles.h"
#include "model/XmlDocument.h"   // CComPtr


HBITMAP DecodePicture(const WCHAR* path, int* width, int* height)
{
    if (!path || !width || !height)
        return nullptr;
    CComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Out()))))
        return nullptr;
    CComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromFilename(path, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                  decoder.Out())))
        return nullptr;
    CComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Out())))
        return nullptr;
    UINT w = 0, h = 0;
    // The product is widened to 64 bits before the compare. 16384 x 1024 is exactly the pixel cap
    // and passes; 16384 x 1025 does not.
    if (FAILED(frame->GetSize(&w, &h)) || w == 0 || h == 0 || w > UINT(kMaxPictureSourceSide) ||
        h > UINT(kMaxPictureSourceSide) || (long long)w * h > kMaxPictureSourcePixels)
        return nullptr;
    // The bitmap never needs more pixels than the viewer can show of it.
    double scale = std::min({1.0, double(kMaxPictureBitmapWidth) / w, double(kMaxPictureBitmapHeight) / h});
    // 4096 x 1024 gives scale 0.25 and a 1024 x 256 bitmap. For 16384 x 8 the height comes to 0.5
    // and truncates to 0, so it is raised to 1.
    const UINT outW = std::max(1u, UINT(w * scale)), outH = std::max(1u, UINT(h * scale));
    CComPtr<IWICBitmapScaler> scaler;
    IWICBitmapSource* source = frame.Get();
    if (outW != w || outH != h) {
        if (FAILED(factory->CreateBitmapScaler(scaler.Out())) ||
            FAILED(scaler->Initialize(frame.Get(), outW, outH, WICBitmapInterpolationModeFant)))
            return nullptr;
        source = scaler.Get();
    }
    CComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = LONG(outW);
    // Negative height puts the top row first in memory, the order in which CopyPixels writes rows.
    bi.bmiHeader.biHeight = -LONG(outH);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    CScopedGdiObject<HBITMAP> bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.Get() || !bits)
        return nullptr;
    // Rows of 32-bit pixels need no padding. At the bitmap caps the buffer is 16 MB, well within
    // UINT.
    const UINT stride = outW * 4;
    // A cut or lying file fails here, when its pixels are read.
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * outH, static_cast<BYTE*>(bits))))
        return nullptr;
    GdiFlush();
    *width = int(w);
    *height = int(h);
    return bitmap.Release();
}

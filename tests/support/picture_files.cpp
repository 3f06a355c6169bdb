/*
 * Encodes a picture in memory through WIC: the frame is set up, filled row by row and committed,
 * then the stream's bytes are copied into a string. COM must be initialised on the calling thread,
 * as StartTestProgram does. A step that fails before the final read gives an empty string.
 */
#include "tests/support/picture_files.h"
#include <wincodec.h>
#include <vector>
#include "model/XmlDocument.h"   // CComPtr

std::string EncodePicture(const GUID& container, int width, int height, COLORREF color, unsigned seed)
{
    CComPtr<IWICImagingFactory> factory;
    CComPtr<IStream> stream;
    CComPtr<IWICBitmapEncoder> encoder;
    CComPtr<IWICBitmapFrameEncode> frame;
    CComPtr<IPropertyBag2> options;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Out()))) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
        FAILED(factory->CreateEncoder(container, nullptr, encoder.Out())) ||
        FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.Out(), options.Out())) || FAILED(frame->Initialize(options.Get())) ||
        FAILED(frame->SetSize(UINT(width), UINT(height))))
        return std::string();
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The encoder may replace the format with one it supports, so the row layout follows what
    // comes back, not what was asked for.
    if (FAILED(frame->SetPixelFormat(&format)))
        return std::string();
    const bool four = IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) || IsEqualGUID(format, GUID_WICPixelFormat32bppBGR);
    if (!four && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        return std::string();
    const UINT bytes = four ? 4 : 3;
    // Rounds the row up to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, and the stride is
    // 16.
    const UINT stride = (UINT(width) * bytes + 3) & ~3u;
    std::vector<BYTE> row(stride, 0);
    for (int x = 0; x < width; ++x) {
        row[x * bytes] = GetBValue(color);
        row[x * bytes + 1] = GetGValue(color);
        row[x * bytes + 2] = GetRValue(color);
        if (four)
            row[x * bytes + 3] = 0xFF;
    }
    for (int y = 0; y < height; ++y) {
        // With seed 0 this loop is skipped and the same coloured row is written each time. From
        // seed 1 the first step gives 1103527590, whose bits 16 to 23 make the byte 198.
        for (int x = 0; seed && x < width * int(bytes); ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = BYTE(seed >> 16);
            if (four && x % 4 == 3)
                row[x] = 0xFF;
        }
        if (FAILED(frame->WritePixels(1, stride, stride, row.data())))
            return std::string();
    }
    // The frame has to be committed before its encoder.
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return std::string();
    STATSTG stat = {};
    LARGE_INTEGER zero = {};
    // Encoding moved the stream's position, so it returns to the start before the read.
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
        return std::string();
    std::string data(size_t(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    stream->Read(&data[0], ULONG(data.size()), &read);
    data.resize(read);
    return data;
}


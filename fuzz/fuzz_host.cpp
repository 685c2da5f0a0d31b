// Host binding target: registers the library with an emulated host, creates the component
// and a decompressor instance, and calls the instance's thirteen slots (and the component's
// reference counting) in an order and with records taken from the input.
//
// Input: pieces separated by "QVFR"; each is a 12-byte request followed by its payload
// (frame bytes, with a frame-type byte unless the request says embedded):
//   byte 0   operation (low four bits; see Run); bits 4 and 5 move x and y 32 bits up, to
//            coordinates beyond int
//   byte 1   flags: bit 0 embedded, bits 1..3 deblocking request, bit 4 the image size the
//            frame has (else x, y as the image size), bit 5 rows padded, bit 6 rows four
//            bytes short, bit 7 a null out-pointer; also the 16-bit pixel format code
//   bytes 2-5, 6-9   x and y (any int32, widened to long), little-endian
//   bytes 10-11      count of the span blits (an int16; one above twice the largest width,
//                    8192, is taken modulo 8193: a longer span only fills more pixels outside)
// Frames are decoded at any size their header claims while the decode budget of
// fuzz_support.h lasts (at least 32 pictures an input and eight context re-creations; later
// frames are not decoded, the query slots still parse their headers), so the decompressor
// re-creates its context for large pictures too. Images are capped at the image area of fuzz_support.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "quenver/decoder.h"
#include "quenver/host.h"

namespace {

using quenver::fuzz::FuzzAllocator;
using quenver::fuzz::HeapCopy;

constexpr size_t kMaxPieces = 48;
constexpr size_t kRequestBytes = 12;
constexpr int kLongestSpan = 2 * kQuenverMaxDimension;

struct Registry {
    IComponentRegistry registry;  // first: the callback finds the object from it
    int registrations = 0;
    ComponentFactory factory = nullptr;

    static int Register(IComponentRegistry* r, int32_t type, int32_t reserved0, int32_t reserved1,
                        ComponentFactory factory) {
        auto* self = reinterpret_cast<Registry*>(r);
        QUENVER_FUZZ_CHECK(type == kComponentTypeVideoDecompressor && reserved0 == 0 && reserved1 == 0);
        ++self->registrations;
        self->factory = factory;
        return 0;
    }
};

struct Listener {
    IComponentReleaseListener listener;  // first: the callback finds the object from it
    int releases = 0;

    static void Released(IComponentReleaseListener* l, int32_t type, int32_t) {
        QUENVER_FUZZ_CHECK(type == kComponentTypeVideoDecompressor);
        ++reinterpret_cast<Listener*>(l)->releases;
    }
};

struct Request {
    uint8_t op = 0;
    uint8_t flags = 0;
    int32_t x = 0;
    int32_t y = 0;
    int16_t count = 0;
    long hostX = 0;  // x and y as the host's long coordinates
    long hostY = 0;
};

// On a 32-bit host long is int: the shift is then not asked for.
long HostCoordinate(int32_t value, bool high) {
    if (!high || sizeof(long) < sizeof(int64_t)) return long(value);
    return long(int64_t(uint64_t(uint32_t(value)) << 32));
}

int32_t Int32At(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Whether a host coordinate survives the trip to int (always, where long is 32 bits; the
// narrowing is modular on every compiler the library supports).
bool FitsInt(long value) { return long(int32_t(value)) == value; }

class Session {
public:
    explicit Session(IVideoDecompressorComponent* component) : component_(component) { Create(); }
    ~Session() { component_->functions->DestroyDecompressor(component_, instance_); }

    void Run(const Request& r, HeapCopy& payload, IGenericComponent* generic);

private:
    void Create() {
        instance_ = component_->functions->CreateDecompressor(component_, 0);
        QUENVER_FUZZ_CHECK(instance_ != nullptr);
        const IVideoDecompressorInstanceFunctions* f = instance_->functions;
        QUENVER_FUZZ_CHECK(f->Reserved9 == nullptr && f->Reserved10 == nullptr && f->Reserved11 == nullptr);
    }
    // The picture size in a payload's header, or false when it has none.
    static bool PictureSize(const Request& r, HeapCopy& payload, unsigned int* width, unsigned int* height) {
        const bool embedded = (r.flags & 1) != 0;
        if (!embedded && payload.size() == 0) return false;
        const size_t skip = embedded ? 0 : 1;
        const auto header = quenver::fuzz::ReadHeader(payload.data() + skip, payload.size() - skip);
        *width = header.width;
        *height = header.height;
        return header.valid;
    }
    void Decompress(const Request& r, HeapCopy& payload, bool withImage);
    template <typename Out, typename Record>
    void BlitSpan(const Request& r, int (*slot)(IVideoDecompressorInstance*, Record*));

    IVideoDecompressorComponent* component_;
    quenver::fuzz::DecodeBudget budget_;
    IVideoDecompressorInstance* instance_ = nullptr;
};

void Session::Decompress(const Request& r, HeapCopy& payload, bool withImage) {
    unsigned int width = 0, height = 0;
    if (PictureSize(r, payload, &width, &height) && width <= unsigned(kQuenverMaxDimension) &&
        height <= unsigned(kQuenverMaxDimension) && !budget_.Take(width, height)) {
        return;
    }
    IVideoDecompressDataStruct record{};
    record.data = payload.data();
    record.size = payload.size();
    record.isEmbedded = (r.flags & 1) != 0;
    record.deblockRequest = (r.flags >> 1) & 7u;
    long imageWidth = (r.flags & 16) != 0 ? long(width) : long(r.x);
    long imageHeight = (r.flags & 16) != 0 ? long(height) : long(r.y);
    bool frameFlag = true;
    record.width = &imageWidth;
    record.height = &imageHeight;
    record.frameFlag = (r.flags & 128) != 0 ? nullptr : &frameFlag;
    size_t imageBytes = 0;
    if (withImage && imageWidth >= 0 && imageHeight >= 0 && imageWidth <= kQuenverMaxDimension &&
        imageHeight <= kQuenverMaxDimension &&
        quenver::fuzz::WithinImageCap(uint64_t(imageWidth), uint64_t(imageHeight))) {
        long rowBytes = 4 * imageWidth + ((r.flags & 32) != 0 ? 8 : 0) - ((r.flags & 64) != 0 ? 4 : 0);
        if (rowBytes < 0) rowBytes = 0;
        record.rowBytes = rowBytes;
        imageBytes = size_t(rowBytes) * size_t(imageHeight);
    }
    quenver::fuzz::HostBuffer pixels(imageBytes, 0xEE);  // exactly the image
    record.pixels = imageBytes == 0 ? nullptr : pixels.data();
    const int result = instance_->functions->DecompressFrame(instance_, &record);
    QUENVER_FUZZ_CHECK(result == 0 || result == 1);
}

template <typename Out, typename Record>
void Session::BlitSpan(const Request& r, int (*slot)(IVideoDecompressorInstance*, Record*)) {
    const int count = r.count;
    quenver::fuzz::OutputArray<Out> out(count > 0 ? size_t(count) : 1, 0);
    Record record{};
    record.x = r.hostX;
    record.y = r.hostY;
    record.count = count;
    record.out = (r.flags & 128) != 0 ? nullptr : out.data();
    if constexpr (sizeof(Out) == sizeof(unsigned short)) record.format = long(int8_t(r.flags));
    const int result = slot(instance_, &record);
    QUENVER_FUZZ_CHECK(result == (record.out != nullptr ? 1 : 0));
    // A row or column beyond int is outside every picture.
    if (record.out != nullptr && (!FitsInt(r.hostX) || !FitsInt(r.hostY))) {
        const Out outside = sizeof(Out) == sizeof(unsigned short) ? Out(0) : Out(0xFF000000u);
        QUENVER_FUZZ_CHECK(out.AllEqual(count > 0 ? size_t(count) : 0, outside));
    }
}

void Session::Run(const Request& r, HeapCopy& payload, IGenericComponent* generic) {
    const IVideoDecompressorInstanceFunctions* f = instance_->functions;
    switch (r.op % 16) {
        case 0:
            QUENVER_FUZZ_CHECK(f->CodecSubType(instance_, (unsigned long)(long(r.x))) == (r.x == 0 ? 2 : -1));
            break;
        case 1: {
            const int key = f->EmbeddedIsKeyFrame(instance_, payload.data(), payload.size(), (r.flags & 1) != 0);
            QUENVER_FUZZ_CHECK(key == 0 || key == 1);
            break;
        }
        case 3:
            Decompress(r, payload, true);
            break;
        case 4:
            BlitSpan<unsigned long>(r, f->BlitTo32);
            break;
        case 5: {
            unsigned long pixel = 0;
            IVideoBlitTo32SingleStruct record{r.hostX, r.hostY, (r.flags & 128) != 0 ? nullptr : &pixel};
            QUENVER_FUZZ_CHECK(f->BlitTo32Single(instance_, &record) == (record.out != nullptr ? 1 : 0));
            break;
        }
        case 6:
            BlitSpan<unsigned short>(r, f->BlitTo16);
            break;
        case 7: {
            unsigned short pixel = 0;
            IVideoBlitTo16SingleStruct record{r.hostX, r.hostY, (r.flags & 128) != 0 ? nullptr : &pixel, long(r.count)};
            QUENVER_FUZZ_CHECK(f->BlitTo16Single(instance_, &record) == (record.out != nullptr ? 1 : 0));
            break;
        }
        case 8:
            QUENVER_FUZZ_CHECK(f->InstanceReservedQuery(instance_) == 0);
            break;
        case 9: {
            IVideoDecompressDataStruct record{};
            long width = -1, height = -1;
            record.data = payload.data();
            record.size = payload.size();
            record.isEmbedded = (r.flags & 1) != 0;
            record.width = (r.flags & 128) != 0 ? nullptr : &width;
            record.height = &height;
            const int result = f->GetFrameDimensions(instance_, &record);
            QUENVER_FUZZ_CHECK(result == 0 || result == 1);
            QUENVER_FUZZ_CHECK(record.data == payload.data() && record.size == payload.size());
            break;
        }
        case 10: {
            unsigned long flags = 99;
            const int result = f->QueryVideoConfigFlags(instance_, (unsigned long)(long(r.x)),
                                                        (r.flags & 128) != 0 ? nullptr : &flags);
            QUENVER_FUZZ_CHECK(result == 1 && ((r.flags & 128) != 0 || flags == 0));
            break;
        }
        case 11:
            QUENVER_FUZZ_CHECK(generic->functions->AddRef(generic) == 2);
            QUENVER_FUZZ_CHECK(generic->functions->Release(generic) == 1);
            break;
        case 12:
            component_->functions->DestroyDecompressor(component_, instance_);
            Create();
            break;
        default:  // 2, 13..15: decoding is the common case
            Decompress(r, payload, false);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzAllocator allocator;
    Listener listener{};
    static const IComponentReleaseListenerFunctions listenerFunctions = {nullptr, nullptr, nullptr,
                                                                         &Listener::Released};
    listener.listener.functions = &listenerFunctions;
    CFFrameworkObject framework{&listener.listener, allocator.get()};
    Registry registry{};
    static const IComponentRegistryFunctions registryFunctions = {nullptr, nullptr, &Registry::Register};
    registry.registry.functions = &registryFunctions;
    QUENVER_FUZZ_CHECK(RegisterComponents(&registry.registry) == 0);
    QUENVER_FUZZ_CHECK(registry.registrations == 1 && registry.factory != nullptr);

    IGenericComponentFunctions* outer = nullptr;
    IGenericComponent* generic = nullptr;
    QUENVER_FUZZ_CHECK(registry.factory(&framework, &outer, &generic) == 0 && generic != nullptr);
    QUENVER_FUZZ_CHECK(generic->functions->AddRef(generic) == 1);
    {
        Session session(reinterpret_cast<IVideoDecompressorComponent*>(generic));
        for (const auto& piece : quenver::fuzz::SplitFrames(data, size, kMaxPieces)) {
            uint8_t header[kRequestBytes] = {};
            const size_t skip = piece.size < kRequestBytes ? piece.size : kRequestBytes;
            std::memcpy(header, piece.data, skip);
            Request r;
            r.op = header[0];
            r.flags = header[1];
            r.x = Int32At(header + 2);
            r.y = Int32At(header + 6);
            r.count = int16_t(uint16_t(header[10] | header[11] << 8));
            if (r.count > kLongestSpan) r.count = int16_t(r.count % (kLongestSpan + 1));
            r.hostX = HostCoordinate(r.x, (r.op & 16) != 0);
            r.hostY = HostCoordinate(r.y, (r.op & 32) != 0);
            HeapCopy payload(piece.data + skip, piece.size - skip);
            session.Run(r, payload, generic);
        }
    }
    QUENVER_FUZZ_CHECK(generic->functions->Release(generic) == 0);
    QUENVER_FUZZ_CHECK(listener.releases == 1);
    QUENVER_FUZZ_CHECK(allocator.outstanding() == 0 && allocator.get()->liveObjects == 0);
    return 0;
}

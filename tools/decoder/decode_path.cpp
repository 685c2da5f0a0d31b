#include "decode_path.h"

#include <cstring>
#include <vector>

#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "host/interface_pointer.h"  // header-only: the tool links only the shared library
#include "quenver/host.h"
#include "quenver/stream.h"

namespace quenver::tools {

namespace {

// The frame-type byte the host puts before a picture: any value with a non-zero high nibble.
constexpr unsigned char kHostFrameType = 0x10;
// Header fields of a picture, through the context's own header parse.
void ReadHeader(void* context, unsigned char* data, std::size_t size, DecodedPicture* out) {
    unsigned type = 0;
    unsigned width = 0;
    unsigned height = 0;
    if (context != nullptr &&
        DecompressGetFrameAttributes(context, data, unsigned(size), &type, &width, &height) == kQuenverOk) {
        out->headerRead = true;
        out->type = type;
        out->width = width;
        out->height = height;
    }
}

void TakePlanes(void* context, DecodedPicture* out) {
    DecompressPlanes_t planes{};
    if (DecompressGetPlanes(context, &planes) != kQuenverOk) return;
    out->planes[0] = planes.y;
    out->planes[1] = planes.u;
    out->planes[2] = planes.v;
    out->lumaStride = planes.lumaStride;
    out->chromaStride = planes.chromaStride;
}

// The stream API: the library sizes the stream from each picture's header.
class ApiPath : public DecodePath {
public:
    explicit ApiPath(QuenverStream_t* stream) : stream_(stream) {}
    ~ApiPath() override { QuenverStreamClose(stream_); }

    void Decode(const unsigned char* bytes, std::size_t size, DecodedPicture* out) override {
        *out = DecodedPicture{};
        QuenverStreamPicture_t picture;
        // The library reads `size` bytes only; a zero-byte frame still needs an address.
        static const unsigned char kEmpty = 0;
        QuenverStreamDecode(stream_, size == 0 ? &kEmpty : bytes, size, nullptr, &picture);
        out->result = picture.result;
        out->headerRead = picture.headerRead != 0;
        out->type = picture.pictureType;
        out->width = picture.width;
        out->height = picture.height;
        DecompressDamage_t damage{sizeof(DecompressDamage_t), -1, 0, 0};
        QuenverStreamGetDamage(stream_, &damage);
        out->stopMacroblock = damage.stopMacroblock;
        if (picture.content == kQuenverContentConcealed) out->concealed = damage.concealedMacroblocks;
        if (picture.result == kQuenverOk || out->concealed != 0) {
            out->planes[0] = picture.planes.y;
            out->planes[1] = picture.planes.u;
            out->planes[2] = picture.planes.v;
            out->lumaStride = picture.planes.lumaStride;
            out->chromaStride = picture.planes.chromaStride;
        }
        out->info = picture.info;
    }

private:
    QuenverStream_t* stream_;
};

// The host's side of registration: keeps the factory the library registers.
struct Registry {
    IComponentRegistry registry;  // first: the callback finds the record from it
    ComponentFactory factory;
    static int Register(IComponentRegistry* r, int32_t type, int32_t, int32_t, ComponentFactory factory) {
        auto* self = reinterpret_cast<Registry*>(r);
        if (type == kComponentTypeVideoDecompressor) self->factory = factory;
        return 0;
    }
};

class HostPath : public DecodePath {
public:
    explicit HostPath(IAllocator* allocator) { framework_.allocator = allocator; }
    ~HostPath() override {
        if (instance_ != nullptr) Video()->functions->DestroyDecompressor(Video(), instance_);
        if (component_ != nullptr) component_->functions->Release(component_);
    }

    bool Open(std::string* error) {
        static const IComponentRegistryFunctions functions = {nullptr, nullptr, &Registry::Register};
        Registry registry{{&functions}, nullptr};
        if (RegisterComponents(&registry.registry) != 0 || registry.factory == nullptr) {
            *error = "the library registered no video decompressor";
            return false;
        }
        IGenericComponentFunctions* outer = nullptr;
        if (registry.factory(&framework_, &outer, &component_) != 0 || component_ == nullptr) {
            *error = "the library's factory made no component";
            return false;
        }
        component_->functions->AddRef(component_);
        instance_ = Video()->functions->CreateDecompressor(Video(), 0);
        if (instance_ == nullptr) {
            *error = "the component made no decompressor instance";
            return false;
        }
        Inspect(Context());
        return true;
    }

    void Decode(const unsigned char* bytes, std::size_t size, DecodedPicture* out) override {
        *out = DecodedPicture{};
        framed_.assign(1, kHostFrameType);
        framed_.insert(framed_.end(), bytes, bytes + size);
        ReadHeader(Context(), framed_.data() + 1, size, out);
        DecompressContext* const before = Context();
        long width = 0;
        long height = 0;
        const bool done = HostDecode(&width, &height) == 1;
        DecompressContext* const context = Context();
        // A context the chain re-created has inspection off; it is switched on for the pictures
        // after this one.
        if (context != before) Inspect(context);
        if (done) {
            out->result = kQuenverOk;
            TakePlanes(context, out);
            return;
        }
        out->result = FailedResult(before, context, size);
    }

private:
    // The host's answer is done or not done; each picture is decoded once, as a host does (a
    // second decode of a failed picture is not idle: it rewrites the partly decoded buffer, and
    // its abandoned blocks add what the first decode left in the residual buffer).
    int FailedResult(DecompressContext* before, DecompressContext* context, std::size_t size) {
        if (context == nullptr) return kQuenverErrorAllocation;         // the re-creation failed
        if (size > kQuenverMaxFrameBytes) return kQuenverErrorBadData;  // refused at the door
        if (context == before) {
            // The context's inspection record of this picture holds its result.
            QuenverPictureInfo info{};
            if (DecompressGetPictureInfo(context, &info) == kQuenverOk) return info.result;
            return kQuenverErrorAllocation;  // inspection could not be switched on
        }
        // The chain re-created the context for this picture and decoded it once there. A
        // context opened at the same size is in the state that one was in before the decode,
        // so the same picture gives it the same result.
        void* scratch = DecompressOpen(context->width, context->height, framework_.allocator);
        if (scratch == nullptr) return kQuenverErrorAllocation;
        const int result = DecompressFrame(scratch, framed_.data() + 1, unsigned(size), nullptr);
        DecompressClose(scratch);
        return result;
    }

    static void Inspect(DecompressContext* context) {
        if (context != nullptr) DecompressSetInspection(context, 1);
    }

    IVideoDecompressorComponent* Video() { return reinterpret_cast<IVideoDecompressorComponent*>(component_); }

    // The context behind the instance, found as every table function finds its object.
    DecompressContext* Context() {
        auto* object = quenver::detail::ObjectBehind<VideoDecompressorInstanceQuenver>(instance_);
        return object->decompressor != nullptr ? object->decompressor->context : nullptr;
    }

    int HostDecode(long* width, long* height) {
        bool frameFlag = true;
        IVideoDecompressDataStruct record{};
        record.data = framed_.data();
        record.size = framed_.size();
        record.isEmbedded = false;
        record.width = width;
        record.height = height;
        record.frameFlag = &frameFlag;
        return instance_->functions->DecompressFrame(instance_, &record);
    }

    CFFrameworkObject framework_{nullptr, nullptr};
    IGenericComponent* component_ = nullptr;
    IVideoDecompressorInstance* instance_ = nullptr;
    std::vector<unsigned char> framed_;
};

}  // namespace

std::unique_ptr<DecodePath> MakeApiPath(IAllocator* allocator, bool inspect, int deblockMode, bool conceal,
                                        std::string* error) {
    QuenverStreamSettings_t settings;
    QuenverStreamInitSettings(&settings);
    settings.inspect = inspect ? 1 : 0;
    QuenverStream_t* stream = QuenverStreamOpen(allocator, &settings);
    if (stream == nullptr) {
        *error = "cannot open a decoding stream";
        return nullptr;
    }
    if (QuenverStreamSetDeblocking(stream, deblockMode) != kQuenverOk ||
        QuenverStreamSetConcealment(stream, conceal ? 1 : 0) != kQuenverOk) {
        QuenverStreamClose(stream);
        *error = "cannot set the deblocking filter or concealment";
        return nullptr;
    }
    return std::make_unique<ApiPath>(stream);
}

std::unique_ptr<DecodePath> MakeHostPath(IAllocator* allocator, std::string* error) {
    auto path = std::make_unique<HostPath>(allocator);
    if (!path->Open(error)) return nullptr;
    return path;
}

}  // namespace quenver::tools

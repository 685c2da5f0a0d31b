#include "decode_path.h"

#include <cstring>
#include <vector>

#include "quenver/decoder.h"
#include "quenver/decompress.h"
#include "host/interface_pointer.h"  // header-only: the tool links only the shared library
#include "quenver/host.h"

namespace quenver::tools {

namespace {

// The frame-type byte the host puts before a picture: any value with a non-zero high nibble.
constexpr unsigned char kHostFrameType = 0x10;
// A context of some size to start with; the first picture of another size replaces it.
constexpr int kInitialWidth = 176;
constexpr int kInitialHeight = 144;

// Header fields of a picture, through the context's own header parse.
void ReadHeader(void* context, unsigned char* data, std::size_t size, DecodedPicture* out) {
    unsigned type = 0;
    unsigned width = 0;
    unsigned height = 0;
    if (context != nullptr && DecompressGetFrameAttributes(context, data, unsigned(size), &type, &width, &height) ==
                                  kQuenverOk) {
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

class ApiPath : public DecodePath {
public:
    ApiPath(IAllocator* allocator, bool inspect) : allocator_(allocator), inspect_(inspect) {}
    ~ApiPath() override { DecompressClose(context_); }

    bool Open(int width, int height) {
        void* fresh = DecompressOpen(width, height, allocator_);
        if (fresh == nullptr) return false;
        if (inspect_ && DecompressSetInspection(fresh, 1) != kQuenverOk) {
            DecompressClose(fresh);
            return false;
        }
        DecompressClose(context_);
        context_ = fresh;
        return true;
    }

    void Decode(const unsigned char* bytes, std::size_t size, DecodedPicture* out) override {
        *out = DecodedPicture{};
        // The library reads only `size` bytes and writes none; its signature is not const.
        unsigned char empty = 0;
        auto* data = size == 0 ? &empty : const_cast<unsigned char*>(bytes);
        ReadHeader(context_, data, size, out);
        int result = DecompressFrame(context_, data, unsigned(size), nullptr);
        // A header cut short claims 0 x 0: reopening for it would drop the reference picture
        // and leave later inter pictures predicted from a blank one, so it just fails with 30,
        // as in the host chain. So does a size that cannot be opened (out of range, or the
        // allocation fails): the context stays, as the host chain keeps its old one.
        const bool claimsSize = out->width != 0 || out->height != 0;
        if (result == kQuenverErrorSizeChanged && claimsSize &&
            out->width <= unsigned(kQuenverMaxDimension) && out->height <= unsigned(kQuenverMaxDimension) &&
            Open(int(out->width), int(out->height))) {
            result = DecompressFrame(context_, data, unsigned(size), nullptr);
        }
        out->result = result;
        if (result == kQuenverOk) TakePlanes(context_, out);
        if (inspect_ && DecompressGetPictureInfo(context_, &info_) == kQuenverOk) out->info = &info_;
    }

private:
    IAllocator* allocator_;
    bool inspect_;
    void* context_ = nullptr;
    QuenverPictureInfo info_{};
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
        if (context == nullptr) return kQuenverErrorAllocation;  // the re-creation failed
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

std::unique_ptr<DecodePath> MakeApiPath(IAllocator* allocator, bool inspect, std::string* error) {
    auto path = std::make_unique<ApiPath>(allocator, inspect);
    if (!path->Open(kInitialWidth, kInitialHeight)) {
        *error = "cannot open a decompression context";
        return nullptr;
    }
    return path;
}

std::unique_ptr<DecodePath> MakeHostPath(IAllocator* allocator, std::string* error) {
    auto path = std::make_unique<HostPath>(allocator);
    if (!path->Open(error)) return nullptr;
    return path;
}

}  // namespace quenver::tools

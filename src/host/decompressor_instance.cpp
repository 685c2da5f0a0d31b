// The decompressor instance: the host's thirteen-slot table, each entry a thunk that finds
// the instance one field before the interface pointer and forwards to its decompressor.
#include <new>

#include "host/interface_pointer.h"
#include "quenver/host.h"
#include "quenver/memory.h"

namespace {

// Binds the host's function table to a C++ decompressor object. Initialize fills the table, then
// builds a QuenverVideoDecompressor in memory from the owning component's allocator, and the
// destructor takes it down again. Calls that need the decompressor go through Forward, which turns
// the interface pointer into the decompressor and returns 0 if there is none.
// InstanceReservedQuery and QueryVideoConfigFlags answer with fixed values and never touch the
// instance.
constexpr int kHostFailure = -2;

QuenverVideoDecompressor* DecompressorOf(IVideoDecompressorInstance* interfacePointer) {
    if (interfacePointer == nullptr) return nullptr;
    return quenver::detail::ObjectBehind<VideoDecompressorInstanceQuenver>(interfacePointer)->decompressor;
}

// The slot's call on the instance's decompressor, or 0 for a null pointer or an instance that
// has none (its initialisation failed).
template <typename... Parameters, typename... Arguments>
int Forward(IVideoDecompressorInstance* p, int (IVideoDecompressor::*slot)(Parameters...), Arguments... arguments) {
    IVideoDecompressor* d = DecompressorOf(p);
    return d == nullptr ? 0 : (d->*slot)(arguments...);
}

}  // namespace

VideoDecompressorInstanceBase::~VideoDecompressorInstanceBase() = default;

// The null decompressor lets the destructor run correctly on an instance whose Initialize failed
// or was never called.
VideoDecompressorInstanceQuenver::VideoDecompressorInstanceQuenver()
    : functions(nullptr), component(nullptr), table{}, decompressor(nullptr) {}

// Returns 0 or kHostFailure. The table is in place before the steps that can fail, and on failure
// the decompressor stays null, so CreateDecompressor can simply delete the instance.
int VideoDecompressorInstanceQuenver::Initialize(VideoDecompressorComponentBase* componentIn) {
    table.CodecSubType = &CodecSubType;
    table.EmbeddedIsKeyFrame = &EmbeddedIsKeyFrame;
    table.DecompressFrame = &DecompressFrame;
    table.BlitTo32 = &BlitTo32;
    table.BlitTo32Single = &BlitTo32Single;
    table.BlitTo16 = &BlitTo16;
    table.BlitTo16Single = &BlitTo16Single;
    table.InstanceReservedQuery = &InstanceReservedQuery;
    table.GetFrameDimensions = &GetFrameDimensions;
    // These three slots have no function behind them; `table{}` had already made them null.
    table.Reserved9 = nullptr;
    table.Reserved10 = nullptr;
    table.Reserved11 = nullptr;
    table.QueryVideoConfigFlags = &QueryVideoConfigFlags;
    functions = &table;
    component = componentIn;
    // Every component of this library is a VideoDecompressorComponentQuenver.
    auto* owner = static_cast<VideoDecompressorComponentQuenver*>(componentIn);
    // The cast keeps a null pointer null, so testing `owner` also covers a null argument.
    if (owner == nullptr || owner->framework == nullptr) return kHostFailure;
    IAllocator* allocator = owner->framework->allocator;
    void* memory = IAllocator_Malloc(allocator, sizeof(QuenverVideoDecompressor));
    if (memory == nullptr) return kHostFailure;
    // Success is reported whatever came of the context the constructor tries to open; the decode
    // and blit operations test for a null context themselves.
    decompressor = new (memory) QuenverVideoDecompressor(allocator);
    return 0;
}

VideoDecompressorInstanceQuenver::~VideoDecompressorInstanceQuenver() {
    if (decompressor == nullptr) return;
    // Mirrors Initialize: memory from IAllocator_Malloc with placement new needs an explicit
    // destructor call, then IAllocator_Free. The destructor must come first, while the memory is
    // still owned.
    decompressor->~QuenverVideoDecompressor();
    IAllocator_Free(decompressor);
    decompressor = nullptr;
}

// Index 0 gives 2 and other indices give -1, so 0 here means there was no decompressor to ask.
int VideoDecompressorInstanceQuenver::CodecSubType(IVideoDecompressorInstance* p, unsigned long index) {
    return Forward(p, &IVideoDecompressor::CodecSubType, index);
}

// The flag is forwarded, but the decompressor ignores it.
int VideoDecompressorInstanceQuenver::EmbeddedIsKeyFrame(IVideoDecompressorInstance* p, const unsigned char* data,
                                                         unsigned long size, bool flag) {
    return Forward(p, &IVideoDecompressor::EmbeddedIsKeyFrame, data, size, flag);
}

// The decompressor works on the host's own record: for a frame with a type byte it advances `data`
// by one and lowers `size` by one, and the caller sees both changes.
int VideoDecompressorInstanceQuenver::DecompressFrame(IVideoDecompressorInstance* p,
                                                      IVideoDecompressDataStruct* record) {
    return Forward(p, &IVideoDecompressor::DecompressFrame, record);
}

int VideoDecompressorInstanceQuenver::BlitTo32(IVideoDecompressorInstance* p, IVideoBlitTo32Struct* record) {
    return Forward(p, &IVideoDecompressor::BlitTo32, record);
}

int VideoDecompressorInstanceQuenver::BlitTo32Single(IVideoDecompressorInstance* p,
                                                     IVideoBlitTo32SingleStruct* record) {
    return Forward(p, &IVideoDecompressor::BlitTo32Single, record);
}

int VideoDecompressorInstanceQuenver::BlitTo16(IVideoDecompressorInstance* p, IVideoBlitTo16Struct* record) {
    return Forward(p, &IVideoDecompressor::BlitTo16, record);
}

int VideoDecompressorInstanceQuenver::BlitTo16Single(IVideoDecompressorInstance* p,
                                                     IVideoBlitTo16SingleStruct* record) {
    return Forward(p, &IVideoDecompressor::BlitTo16Single, record);
}

// Does not consult the decompressor, whose ReservedQuery would return 1.
int VideoDecompressorInstanceQuenver::InstanceReservedQuery(IVideoDecompressorInstance*) { return 0; }

// Unlike DecompressFrame, leaves `data` and `size` alone and writes only through the width and
// height pointers.
int VideoDecompressorInstanceQuenver::GetFrameDimensions(IVideoDecompressorInstance* p,
                                                         IVideoDecompressDataStruct* record) {
    return Forward(p, &IVideoDecompressor::GetFrameDimensions, record);
}

// Succeeds even for a null instance, since the pointer is not read; a null `flags` is skipped.
int VideoDecompressorInstanceQuenver::QueryVideoConfigFlags(IVideoDecompressorInstance*, unsigned long,
                                                            unsigned long* flags) {
    if (flags != nullptr) *flags = 0;
    return 1;
}

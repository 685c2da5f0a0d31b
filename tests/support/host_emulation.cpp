/*
 * Plays the host's side of the library's function-table interface. The registry and the framework
 * each embed an interface record whose table leads to a static callback, which reaches its owner
 * through the box around that record and appends the call's arguments to a vector. A session joins
 * the two: it registers the library, calls the recorded factory with the framework, takes a
 * reference and makes its later calls through the component's own table. Helpers read or set
 * fields behind interface pointers, and a frame record carries one decode request.
 */
#include "support/host_emulation.h"

#include <gtest/gtest.h>

#include "host/interface_pointer.h"

namespace quenver::test {

// The function table is the same for every registry, so it is static; the box holds this object's
// address, so a registry must stay where it was built.
HostRegistry::HostRegistry(int result) : result_(result) {
    static const IComponentRegistryFunctions functions = {nullptr, nullptr, &HostRegistry::Register};
    box_.registry.functions = &functions;
    box_.owner = this;
}

int HostRegistry::Register(IComponentRegistry* registry, int32_t componentType, int32_t reserved0, int32_t reserved1,
                           ComponentFactory factory) {
    HostRegistry* self = reinterpret_cast<Box*>(registry)->owner;
    // Recorded before the preset result is returned, so a registration answered with an error
    // still appears in registrations().
    self->registrations_.push_back({registry, componentType, reserved0, reserved1, factory});
    return self->result_;
}

HostFramework::HostFramework(TestAllocator& allocator, bool withListener) {
    static const IComponentReleaseListenerFunctions functions = {nullptr, nullptr, nullptr, &HostFramework::Released};
    box_.listener.functions = &functions;
    box_.owner = this;
    // Without a listener the box is still filled in, so listener() returns a usable interface that
    // the framework does not point to.
    framework_.releaseListener = withListener ? &box_.listener : nullptr;
    framework_.allocator = allocator.get();
}

void HostFramework::Released(IComponentReleaseListener* listener, int32_t componentType, int32_t reserved) {
    HostFramework* self = reinterpret_cast<Box*>(listener)->owner;
    self->notifications_.push_back({listener, componentType, reserved});
}

#define QUENVER_TEST_NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

namespace {

VideoDecompressorComponentQuenver* ComponentBehind(IGenericComponent* component) {
    return quenver::detail::ObjectBehind<VideoDecompressorComponentQuenver>(component);
}

VideoDecompressorInstanceQuenver* InstanceBehind(IVideoDecompressorInstance* instance) {
    return quenver::detail::ObjectBehind<VideoDecompressorInstanceQuenver>(instance);
}

}  // namespace

QUENVER_TEST_NO_VPTR_CHECK bool InterfaceFollowsVtablePointer(IGenericComponent* component) {
    return reinterpret_cast<void*>(&ComponentBehind(component)->functions) == component;
}

QUENVER_TEST_NO_VPTR_CHECK bool InterfaceFollowsVtablePointer(IVideoDecompressorInstance* instance) {
    return reinterpret_cast<void*>(&InstanceBehind(instance)->functions) == instance;
}

QUENVER_TEST_NO_VPTR_CHECK int32_t RefCountBehind(IGenericComponent* component) {
    return ComponentBehind(component)->refCount;
}

QUENVER_TEST_NO_VPTR_CHECK CFFrameworkObject* FrameworkBehind(IGenericComponent* component) {
    return ComponentBehind(component)->framework;
}

QUENVER_TEST_NO_VPTR_CHECK QuenverVideoDecompressor* DecompressorBehind(IVideoDecompressorInstance* instance) {
    return InstanceBehind(instance)->decompressor;
}

QUENVER_TEST_NO_VPTR_CHECK void SetDecompressorBehind(IVideoDecompressorInstance* instance,
                                                      QuenverVideoDecompressor* decompressor) {
    InstanceBehind(instance)->decompressor = decompressor;
}

// Takes two steps, instance to decompressor to context, and stops with null if the first gives
// null, as it can after SetDecompressorBehind.
QUENVER_TEST_NO_VPTR_CHECK DecompressContext* ContextBehind(IVideoDecompressorInstance* instance) {
    QuenverVideoDecompressor* decompressor = InstanceBehind(instance)->decompressor;
    return decompressor == nullptr ? nullptr : decompressor->context;
}

HostSession::HostSession(TestAllocator& allocator, bool withListener) : framework_(allocator, withListener) {
    EXPECT_EQ(RegisterComponents(registry_.get()), 0);
    // The factory is taken from entry 0, so any count but one ends the setup here with component_
    // still null; CreateDecompressor then returns null and the destructor releases nothing.
    if (registry_.registrations().size() != 1) {
        ADD_FAILURE() << "the library registered " << registry_.registrations().size() << " factories";
        return;
    }
    IGenericComponentFunctions* outer = nullptr;
    const int result = registry_.registrations()[0].factory(framework_.get(), &outer, &component_);
    EXPECT_EQ(result, 0);
    if (component_ != nullptr) {
        // An answer of 1 means the factory handed the component over with a count of 0, so this
        // reference is the only one.
        EXPECT_EQ(component_->functions->AddRef(component_), 1);
    }
}

HostSession::~HostSession() {
    if (component_ != nullptr) Release();
}

IVideoDecompressorInstance* HostSession::CreateDecompressor() {
    if (component_ == nullptr) return nullptr;
    IVideoDecompressorComponent* c = videoComponent();
    return c->functions->CreateDecompressor(c, 0);
}

// Needs the component, so it must come before Release(), which clears the pointer used here.
void HostSession::DestroyDecompressor(IVideoDecompressorInstance* instance) {
    IVideoDecompressorComponent* c = videoComponent();
    c->functions->DestroyDecompressor(c, instance);
}

int32_t HostSession::Release() {
    const int32_t count = component_->functions->Release(component_);
    // Cleared so that the destructor does not give the same reference back a second time.
    component_ = nullptr;
    return count;
}

HostFrame::HostFrame(const std::vector<unsigned char>& bytes, bool embedded)
    : HostFrame(bytes.data(), bytes.size(), embedded) {}

// The bytes are not copied, so they must outlive the frame.
HostFrame::HostFrame(const unsigned char* data, unsigned long size, bool embedded) {
    record.data = data;
    record.size = size;
    record.isEmbedded = embedded;
    record.height = &height;
    record.width = &width;
    record.frameFlag = &frameFlag;
}

void HostFrame::WantImage(long imageWidth, long imageHeight) {
    width = imageWidth;
    height = imageHeight;
    // The fill value lets a test tell pixels that were never written. The pixel pointer is taken
    // only after this call, since assign may move the storage; a row of 176 pixels takes 704
    // bytes.
    image.assign(std::size_t(imageWidth * imageHeight), 0xDEADBEEFu);
    record.rowBytes = imageWidth * 4;
    record.pixels = reinterpret_cast<unsigned char*>(image.data());
}

std::vector<unsigned char> WithFrameType(unsigned char frameType, const std::vector<unsigned char>& picture) {
    std::vector<unsigned char> bytes;
    bytes.reserve(picture.size() + 1);
    bytes.push_back(frameType);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    return bytes;
}

}  // namespace quenver::test

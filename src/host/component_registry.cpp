// The component: registration with the host, the factory, reference counting, and the
// creation and destruction of decompressor instances.
#include <cstdint>

#include "host/interface_pointer.h"
#include "quenver/host.h"

namespace {

// Gives the host a factory for the decompressor component and manages lifetimes on two levels.
// Registration hands CreateComponentInstance to the host's registry; the factory builds a
// component, has Initialize fill its function table and returns the address of its `functions`
// field. Later calls bring that address back, and ComponentOf or InstanceOf turns it into the
// object again. A component dies when a release brings its count to 0, while a decompressor
// instance has no count and lives until DestroyDecompressor. Both are allocated from the
// framework's allocator, so a component needs its framework before it can create instances.
constexpr int kHostFailure = -2;

// Callers test for null first: stepping back one pointer from null would give a non-null address
// that names no object.
VideoDecompressorComponentQuenver* ComponentOf(void* interfacePointer) {
    return quenver::detail::ObjectBehind<VideoDecompressorComponentQuenver>(interfacePointer);
}

VideoDecompressorInstanceQuenver* InstanceOf(IVideoDecompressorInstance* interfacePointer) {
    return quenver::detail::ObjectBehind<VideoDecompressorInstanceQuenver>(interfacePointer);
}

}  // namespace

extern "C" int RegisterComponents(IComponentRegistry* registry) {
    // Tested from the outside in, so that each pointer is known to be non-null before it is
    // followed.
    if (registry == nullptr || registry->functions == nullptr || registry->functions->RegisterComponent == nullptr) {
        return kHostFailure;
    }
    // Only the factory's address is handed over and no component exists yet; the registry's own
    // result goes back unchanged.
    return registry->functions->RegisterComponent(registry, kComponentTypeVideoDecompressor, 0, 0,
                                                  &VideoDecompressorComponentQuenver::CreateComponentInstance);
}

VideoDecompressorComponentBase::~VideoDecompressorComponentBase() = default;

// The count starts at 0, not 1, so the factory's caller holds no reference until ComponentAddRef.
// A release from 0 gives -1, which is not 0, and the object stays alive.
VideoDecompressorComponentQuenver::VideoDecompressorComponentQuenver()
    : functions(nullptr), refCount(0), framework(nullptr), table{nullptr, nullptr, nullptr, nullptr} {}

VideoDecompressorComponentQuenver::~VideoDecompressorComponentQuenver() = default;

int VideoDecompressorComponentQuenver::Initialize(CFFrameworkObject* frameworkIn) {
    framework = frameworkIn;
    table.AddRef = &ComponentAddRef;
    table.Release = &ComponentRelease;
    table.CreateDecompressor = &VideoDecompressorComponentQuenver::CreateDecompressor;
    table.DestroyDecompressor = &VideoDecompressorComponentQuenver::DestroyDecompressor;
    // The table is a member, so this pointer holds only while the object stays at its address.
    functions = &table;
    return 0;
}

int32_t VideoDecompressorComponentQuenver::ComponentType() { return kComponentTypeVideoDecompressor; }

int VideoDecompressorComponentQuenver::CreateComponentInstance(CFFrameworkObject* frameworkIn,
                                                               IGenericComponentFunctions** outer,
                                                               IGenericComponent** out) {
    // Tested first so that the output can be cleared before the other checks; each later failure
    // then leaves the caller a null pointer.
    if (out == nullptr) return kHostFailure;
    *out = nullptr;
    // The component cannot be aggregated into another object.
    if (outer != nullptr && *outer != nullptr) return kHostFailure;
    if (frameworkIn == nullptr || frameworkIn->allocator == nullptr) return kHostFailure;
    auto* component = new (frameworkIn->allocator) VideoDecompressorComponentQuenver();
    if (component == nullptr) return kHostFailure;
    VideoDecompressorComponentBase* base = component;
    // Only a negative result counts as failure.
    if (base->Initialize(frameworkIn) < 0) {
        delete base;
        return kHostFailure;
    }
    *out = reinterpret_cast<IGenericComponent*>(&component->functions);
    return 0;
}

int32_t ComponentAddRef(IGenericComponent* interfacePointer) {
    if (interfacePointer == nullptr) return 0;
    VideoDecompressorComponentQuenver* component = ComponentOf(interfacePointer);
    component->refCount = int32_t(uint32_t(component->refCount) + 1u);  // wraps, never overflows
    return component->refCount;
}

int32_t ComponentRelease(IGenericComponent* interfacePointer) {
    if (interfacePointer == nullptr) return 0;
    VideoDecompressorComponentQuenver* component = ComponentOf(interfacePointer);
    component->refCount = int32_t(uint32_t(component->refCount) - 1u);
    if (component->refCount != 0) return component->refCount;
    VideoDecompressorComponentBase* base = component;
    IComponentReleaseListener* listener = component->framework != nullptr ? component->framework->releaseListener
                                                                          : nullptr;
    // The listener is told before the delete, because ComponentType is called on the object and
    // needs it alive.
    if (listener != nullptr) listener->functions->ComponentReleased(listener, base->ComponentType(), 0);
    delete base;
    return 0;
}

// The second argument is ignored. Creating an instance leaves the component's reference count as
// it was.
IVideoDecompressorInstance* VideoDecompressorComponentQuenver::CreateDecompressor(
    IVideoDecompressorComponent* interfacePointer, unsigned long) {
    if (interfacePointer == nullptr) return nullptr;
    VideoDecompressorComponentQuenver* component = ComponentOf(interfacePointer);
    CFFrameworkObject* owner = component->framework;
    if (owner == nullptr || owner->allocator == nullptr) return nullptr;
    auto* instance = new (owner->allocator) VideoDecompressorInstanceQuenver();
    if (instance == nullptr) return nullptr;
    VideoDecompressorInstanceBase* base = instance;
    if (base->Initialize(component) < 0) {
        // The instance destructor accepts a half-built object, as it returns early when there is
        // no decompressor.
        delete base;
        return nullptr;
    }
    return reinterpret_cast<IVideoDecompressorInstance*>(&instance->functions);
}

// The component argument is not used; the instance alone is enough to destroy it.
void VideoDecompressorComponentQuenver::DestroyDecompressor(IVideoDecompressorComponent*,
                                                            IVideoDecompressorInstance* interfacePointer) {
    if (interfacePointer == nullptr) return;
    VideoDecompressorInstanceBase* base = InstanceOf(interfacePointer);
    delete base;
}

// Host emulation for tests: a registry that records registrations, a framework object over a
// TestAllocator whose release listener records its calls, and a session that drives the
// library through its function tables exactly as the host does.
#ifndef QUENVER_TESTS_HOST_EMULATION_H
#define QUENVER_TESTS_HOST_EMULATION_H

#include <cstdint>
#include <vector>

#include "quenver/host.h"
#include "support/pictures.h"
#include "support/test_allocator.h"

namespace quenver::test {

class HostRegistry {
public:
    struct Registration {
        IComponentRegistry* registry;
        int32_t componentType;
        int32_t reserved0;
        int32_t reserved1;
        ComponentFactory factory;
    };

    // `result` is what every registration answers.
    explicit HostRegistry(int result = 0);
    HostRegistry(const HostRegistry&) = delete;
    HostRegistry& operator=(const HostRegistry&) = delete;

    IComponentRegistry* get() { return &box_.registry; }
    const std::vector<Registration>& registrations() const { return registrations_; }

private:
    struct Box {
        IComponentRegistry registry;  // first: the callback finds the box from it
        HostRegistry* owner;
    };
    static int Register(IComponentRegistry* registry, int32_t componentType, int32_t reserved0, int32_t reserved1,
                        ComponentFactory factory);

    Box box_;
    int result_;
    std::vector<Registration> registrations_;
};

class HostFramework {
public:
    struct Notification {
        IComponentReleaseListener* listener;
        int32_t componentType;
        int32_t reserved;
    };

    // Without a listener the framework's first field is null.
    explicit HostFramework(TestAllocator& allocator, bool withListener = true);
    HostFramework(const HostFramework&) = delete;
    HostFramework& operator=(const HostFramework&) = delete;

    CFFrameworkObject* get() { return &framework_; }
    IComponentReleaseListener* listener() { return &box_.listener; }
    const std::vector<Notification>& notifications() const { return notifications_; }

private:
    struct Box {
        IComponentReleaseListener listener;  // first: the callback finds the box from it
        HostFramework* owner;
    };
    static void Released(IComponentReleaseListener* listener, int32_t componentType, int32_t reserved);

    Box box_;
    CFFrameworkObject framework_;
    std::vector<Notification> notifications_;
};

// The component's table as the host calls it.
inline IVideoDecompressorComponent* AsVideoComponent(IGenericComponent* component) {
    return reinterpret_cast<IVideoDecompressorComponent*>(component);
}

// The fields behind interface pointers, for checks the host cannot make. The library is built
// without RTTI, so these reads skip the sanitizer's dynamic-type check; tests use them instead
// of touching the polymorphic objects themselves.
bool InterfaceFollowsVtablePointer(IGenericComponent* component);
bool InterfaceFollowsVtablePointer(IVideoDecompressorInstance* instance);
int32_t RefCountBehind(IGenericComponent* component);
CFFrameworkObject* FrameworkBehind(IGenericComponent* component);
QuenverVideoDecompressor* DecompressorBehind(IVideoDecompressorInstance* instance);
void SetDecompressorBehind(IVideoDecompressorInstance* instance, QuenverVideoDecompressor* decompressor);
// The decompressor's context (null when it has none).
DecompressContext* ContextBehind(IVideoDecompressorInstance* instance);

// Registers the library, creates its component through the registered factory and holds one
// reference; Release() (or the destructor) gives it back.
class HostSession {
public:
    explicit HostSession(TestAllocator& allocator, bool withListener = true);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    HostRegistry& registry() { return registry_; }
    HostFramework& framework() { return framework_; }
    IGenericComponent* component() { return component_; }
    IVideoDecompressorComponent* videoComponent() { return AsVideoComponent(component_); }

    IVideoDecompressorInstance* CreateDecompressor();
    void DestroyDecompressor(IVideoDecompressorInstance* instance);
    // Gives back the session's reference; the component is gone afterwards.
    int32_t Release();

private:
    HostRegistry registry_;
    HostFramework framework_;
    IGenericComponent* component_ = nullptr;
};

// A decode request as the host fills it: the record's out-pointers point at this object's
// fields.
struct HostFrame {
    HostFrame(const std::vector<unsigned char>& bytes, bool embedded);
    HostFrame(std::vector<unsigned char>&& bytes, bool embedded) = delete;  // the record would dangle
    HostFrame(const unsigned char* data, unsigned long size, bool embedded);
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    // Asks for conversion into a top-down 32-bit image of width x height.
    void WantImage(long imageWidth, long imageHeight);

    IVideoDecompressDataStruct record{};
    long width = -1;
    long height = -1;
    bool frameFlag = true;
    std::vector<uint32_t> image;
};

// Frame bytes with a leading frame-type byte.
std::vector<unsigned char> WithFrameType(unsigned char frameType, const std::vector<unsigned char>& picture);

}  // namespace quenver::test

#endif

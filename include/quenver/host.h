// Host framework interface, component and decompressor instance classes.
//
// The host sees every library object as an interface pointer: the address of a field that
// points at a plain table of functions. Each table function receives that pointer and finds
// its object one pointer-sized field (the virtual table pointer) before it. The host records
// are declared with the host's 32-bit layout; on a 64-bit build the same declarations give
// the natural layout.
//
// Nothing here is thread-safe: the host calls one component and one instance from one
// thread at a time (reference counts are plain integers).
#ifndef QUENVER_HOST_H
#define QUENVER_HOST_H

#include <cstddef>
#include <cstdint>

#include "quenver/export.h"
#include "quenver/memory.h"

struct DecompressContext;

// The host's code for a video-decompressor component.
constexpr int32_t kComponentTypeVideoDecompressor = 770;

struct CFFrameworkObject;
struct IGenericComponent;
struct IGenericComponentFunctions;
struct IVideoDecompressorComponent;
struct IVideoDecompressorInstance;

// The factory the library registers: (framework, outer, out) -> 0 or -2.
typedef int (*ComponentFactory)(CFFrameworkObject* framework, IGenericComponentFunctions** outer,
                                IGenericComponent** out);

// ---- Host objects as the library uses them ----

struct IComponentRegistry;
struct IComponentRegistryFunctions {
    void (*Reserved0)();
    void (*Reserved1)();
    // Called as (registry, 770, 0, 0, factory); its result is handed back to the host.
    int (*RegisterComponent)(IComponentRegistry* registry, int32_t componentType, int32_t reserved0, int32_t reserved1,
                             ComponentFactory factory);
};
struct IComponentRegistry {
    const IComponentRegistryFunctions* functions;
};

struct IComponentReleaseListener;
struct IComponentReleaseListenerFunctions {
    void (*Reserved0)();
    void (*Reserved1)();
    void (*Reserved2)();
    // Called as (listener, 770, 0) when a component's last reference is released.
    void (*ComponentReleased)(IComponentReleaseListener* listener, int32_t componentType, int32_t reserved);
};
struct IComponentReleaseListener {
    const IComponentReleaseListenerFunctions* functions;
};

// The framework object handed to the factory; the host owns it and keeps it alive as long
// as any component made from it.
struct CFFrameworkObject {
    IComponentReleaseListener* releaseListener;  // may be null: no release notification
    IAllocator* allocator;
};

// ---- Component interface ----

struct IGenericComponentFunctions {
    int32_t (*AddRef)(IGenericComponent* component);
    int32_t (*Release)(IGenericComponent* component);
};
struct IGenericComponent {
    const IGenericComponentFunctions* functions;
};

// The video-decompressor component's table: the generic part first.
struct IVideoDecompressorComponentFunctions {
    int32_t (*AddRef)(IGenericComponent* component);
    int32_t (*Release)(IGenericComponent* component);
    IVideoDecompressorInstance* (*CreateDecompressor)(IVideoDecompressorComponent* component, unsigned long unused);
    void (*DestroyDecompressor)(IVideoDecompressorComponent* component, IVideoDecompressorInstance* instance);
};
struct IVideoDecompressorComponent {
    const IVideoDecompressorComponentFunctions* functions;
};

// ---- Host records ----

// One compressed frame and, for a decode with conversion, the output image.
struct IVideoDecompressDataStruct {
    unsigned long reserved0;
    const unsigned char* data;  // the compressed frame
    unsigned long reserved8;
    unsigned long size;            // bytes at data
    bool isEmbedded;               // false: data starts with a frame-type byte
    unsigned long deblockRequest;  // 0: keep settings; bits 1..3 pick the deblocking method
    unsigned long reserved24;
    unsigned long reserved28;
    long rowBytes;          // output image row pitch in bytes
    long* height;           // in: output image height; out: frame height
    long* width;            // in: output image width; out: frame width
    bool* frameFlag;        // cleared before a decode
    unsigned char* pixels;  // 32-bit BGRA output, top-down; null: decode only
};

struct IVideoBlitTo32Struct {
    long x;
    long y;
    int count;
    unsigned long* out;  // one element per pixel
};

struct IVideoBlitTo32SingleStruct {
    long x;
    long y;
    unsigned long* out;
};

struct IVideoBlitTo16Struct {
    long x;
    long y;
    int count;
    unsigned short* out;
    long format;  // host pixel format code: 4, 5 or 6; anything else means 4
};

struct IVideoBlitTo16SingleStruct {
    long x;
    long y;
    unsigned short* out;
    long format;
};

// The host's 32-bit layout.
#define QUENVER_HOST_OFFSET(type, field, offset) \
    static_assert(sizeof(void*) != 4 || offsetof(type, field) == (offset), #type "::" #field " is at " #offset)
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, data, 4);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, size, 12);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, isEmbedded, 16);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, deblockRequest, 20);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, rowBytes, 32);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, height, 36);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, width, 40);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, frameFlag, 44);
QUENVER_HOST_OFFSET(IVideoDecompressDataStruct, pixels, 48);
QUENVER_HOST_OFFSET(IVideoBlitTo32Struct, count, 8);
QUENVER_HOST_OFFSET(IVideoBlitTo32Struct, out, 12);
QUENVER_HOST_OFFSET(IVideoBlitTo32SingleStruct, out, 8);
QUENVER_HOST_OFFSET(IVideoBlitTo16Struct, count, 8);
QUENVER_HOST_OFFSET(IVideoBlitTo16Struct, out, 12);
QUENVER_HOST_OFFSET(IVideoBlitTo16Struct, format, 16);
QUENVER_HOST_OFFSET(IVideoBlitTo16SingleStruct, out, 8);
QUENVER_HOST_OFFSET(IVideoBlitTo16SingleStruct, format, 12);
#undef QUENVER_HOST_OFFSET

// ---- Decompressor instance interface: thirteen slots ----

struct IVideoDecompressorInstanceFunctions {
    int (*CodecSubType)(IVideoDecompressorInstance* instance, unsigned long index);
    int (*EmbeddedIsKeyFrame)(IVideoDecompressorInstance* instance, const unsigned char* data, unsigned long size,
                              bool flag);
    int (*DecompressFrame)(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* record);
    int (*BlitTo32)(IVideoDecompressorInstance* instance, IVideoBlitTo32Struct* record);
    int (*BlitTo32Single)(IVideoDecompressorInstance* instance, IVideoBlitTo32SingleStruct* record);
    int (*BlitTo16)(IVideoDecompressorInstance* instance, IVideoBlitTo16Struct* record);
    int (*BlitTo16Single)(IVideoDecompressorInstance* instance, IVideoBlitTo16SingleStruct* record);
    int (*InstanceReservedQuery)(IVideoDecompressorInstance* instance);
    int (*GetFrameDimensions)(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* record);
    void (*Reserved9)();   // null
    void (*Reserved10)();  // null
    void (*Reserved11)();  // null
    int (*QueryVideoConfigFlags)(IVideoDecompressorInstance* instance, unsigned long query, unsigned long* flags);
};
struct IVideoDecompressorInstance {
    const IVideoDecompressorInstanceFunctions* functions;
};

// ---- The decompressor object ----

// The library is built without RTTI: these classes have no type information, so a program
// that uses them and builds with -fsanitize=vptr (part of -fsanitize=undefined) needs
// -fno-sanitize=vptr to link.

// Virtual slots 0..8 are the operations, 9 and 10 the destructors. Operations answer 1 for
// done and 0 for not done unless said otherwise.
class QUENVER_API IVideoDecompressor {
public:
    virtual int CodecSubType(unsigned long index) = 0;
    virtual int EmbeddedIsKeyFrame(const unsigned char* data, unsigned long size, bool flag) = 0;
    virtual int DecompressFrame(IVideoDecompressDataStruct* record) = 0;
    virtual int BlitTo32(IVideoBlitTo32Struct* record) = 0;
    virtual int BlitTo32Single(IVideoBlitTo32SingleStruct* record) = 0;
    virtual int BlitTo16(IVideoBlitTo16Struct* record) = 0;
    virtual int BlitTo16Single(IVideoBlitTo16SingleStruct* record) = 0;
    virtual int ReservedQuery() = 0;
    virtual int GetFrameDimensions(IVideoDecompressDataStruct* record) = 0;
    virtual ~IVideoDecompressor();
};

// One decompression context behind the host operations. Placed in memory from
// IAllocator_Malloc and destroyed by an explicit destructor call plus IAllocator_Free.
class QUENVER_API QuenverVideoDecompressor : public IVideoDecompressor {
public:
    // Opens a 128 x 96 context; a failed open leaves `context` null and every decoding
    // operation then answers 0.
    explicit QuenverVideoDecompressor(IAllocator* allocator);
    ~QuenverVideoDecompressor() override;
    QuenverVideoDecompressor(const QuenverVideoDecompressor&) = delete;
    QuenverVideoDecompressor& operator=(const QuenverVideoDecompressor&) = delete;

    // 2 for index 0, -1 for any other.
    int CodecSubType(unsigned long index) override;
    // 1 when the picture at data (no frame-type byte) is intra or its header cannot be read.
    int EmbeddedIsKeyFrame(const unsigned char* data, unsigned long size, bool flag) override;
    int DecompressFrame(IVideoDecompressDataStruct* record) override;
    int BlitTo32(IVideoBlitTo32Struct* record) override;
    int BlitTo32Single(IVideoBlitTo32SingleStruct* record) override;
    int BlitTo16(IVideoBlitTo16Struct* record) override;
    int BlitTo16Single(IVideoBlitTo16SingleStruct* record) override;
    int ReservedQuery() override;  // 1
    // Writes the size the frame's header claims to *width and *height (0 x 0 when the header
    // cannot be read) and answers 1, or 0 when the record holds no frame with a frame-type byte.
    // The size is not a promise: a header can claim up to 65535 x 65535, which no context opens
    // for; check it against QUENVER_MAX_DIMENSION (quenver/limits.h) before sizing an image.
    int GetFrameDimensions(IVideoDecompressDataStruct* record) override;

    // Opens a context for width x height. On success it replaces (and closes) the current
    // one; on failure the current one stays. Returns the new context or null.
    DecompressContext* Create(int width, int height);
    // Closes the context, if any.
    void Destroy();
    // Settings, then the decode of (data, size), re-creating the context once when the frame
    // has another size. 1 or 0.
    int DecompressVideo(IVideoDecompressDataStruct* record);

    DecompressContext* context;  // owned; null when no open succeeded
    IAllocator* allocator;       // not owned
};

// ---- Component ----

// Virtual slots: 0, 1 destructors (CFBase::operator delete frees), 2 Initialize, 3 ComponentType.
class QUENVER_API VideoDecompressorComponentBase : public CFBase {
public:
    virtual ~VideoDecompressorComponentBase();
    virtual int Initialize(CFFrameworkObject* framework) = 0;
    virtual int32_t ComponentType() = 0;
};

class QUENVER_API VideoDecompressorComponentQuenver : public VideoDecompressorComponentBase {
public:
    VideoDecompressorComponentQuenver();
    ~VideoDecompressorComponentQuenver() override;

    // Fills framework, functions and the table; returns 0.
    int Initialize(CFFrameworkObject* framework) override;
    int32_t ComponentType() override;  // 770

    // 0 and the component's interface pointer in *out, or -2 (aggregation asked for with a
    // non-null *outer, no framework or allocator, no memory); *out is null on -2.
    static int CreateComponentInstance(CFFrameworkObject* framework, IGenericComponentFunctions** outer,
                                       IGenericComponent** out);
    // A new instance's interface pointer, or null. Instances hold no reference on the component.
    static IVideoDecompressorInstance* CreateDecompressor(IVideoDecompressorComponent* component, unsigned long unused);
    // Destroys the instance and all it owns; a null instance is ignored.
    static void DestroyDecompressor(IVideoDecompressorComponent* component, IVideoDecompressorInstance* instance);

    const IVideoDecompressorComponentFunctions* functions;  // its address is the interface pointer
    int32_t refCount;
    CFFrameworkObject* framework;  // not owned
    IVideoDecompressorComponentFunctions table;
};

// Reference counting of a component's interface pointer: the new count; null gives 0.
// The last release notifies the framework's listener (when there is one) and deletes the
// component.
QUENVER_API int32_t ComponentAddRef(IGenericComponent* component);
QUENVER_API int32_t ComponentRelease(IGenericComponent* component);

// ---- Decompressor instance ----

// Virtual slots: 0 Initialize, 1, 2 destructors (CFBase::operator delete frees).
class QUENVER_API VideoDecompressorInstanceBase : public CFBase {
public:
    virtual int Initialize(VideoDecompressorComponentBase* component) = 0;
    virtual ~VideoDecompressorInstanceBase();
};

class QUENVER_API VideoDecompressorInstanceQuenver : public VideoDecompressorInstanceBase {
public:
    VideoDecompressorInstanceQuenver();
    // Fills the table and creates the decompressor: 0, or -2 when its memory cannot be had.
    int Initialize(VideoDecompressorComponentBase* component) override;
    // Destroys and frees the decompressor.
    ~VideoDecompressorInstanceQuenver() override;

    // The table functions: forward to the decompressor; 0 for a null pointer or an
    // instance without a decompressor.
    static int CodecSubType(IVideoDecompressorInstance* instance, unsigned long index);
    static int EmbeddedIsKeyFrame(IVideoDecompressorInstance* instance, const unsigned char* data, unsigned long size,
                                  bool flag);
    static int DecompressFrame(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* record);
    static int BlitTo32(IVideoDecompressorInstance* instance, IVideoBlitTo32Struct* record);
    static int BlitTo32Single(IVideoDecompressorInstance* instance, IVideoBlitTo32SingleStruct* record);
    static int BlitTo16(IVideoDecompressorInstance* instance, IVideoBlitTo16Struct* record);
    static int BlitTo16Single(IVideoDecompressorInstance* instance, IVideoBlitTo16SingleStruct* record);
    // Always 0.
    static int InstanceReservedQuery(IVideoDecompressorInstance* instance);
    static int GetFrameDimensions(IVideoDecompressorInstance* instance, IVideoDecompressDataStruct* record);
    // Stores 0 in *flags (when flags is not null) and returns 1.
    static int QueryVideoConfigFlags(IVideoDecompressorInstance* instance, unsigned long query, unsigned long* flags);

    const IVideoDecompressorInstanceFunctions* functions;  // its address is the interface pointer
    VideoDecompressorComponentBase* component;             // not owned
    IVideoDecompressorInstanceFunctions table;
    QuenverVideoDecompressor* decompressor;  // owned
};

// The library's entry point: registers the component factory for type 770 with the
// registry and returns the registry's result.
extern "C" QUENVER_API int RegisterComponents(IComponentRegistry* registry);

#endif

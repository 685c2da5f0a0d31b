// The object behind an interface pointer. The host holds every library object by the address
// of its `functions` field, the field right after the object's virtual table pointer, and each
// table function is handed that address back (quenver/host.h).
#ifndef QUENVER_HOST_INTERFACE_POINTER_H
#define QUENVER_HOST_INTERFACE_POINTER_H

namespace quenver::detail {

// No dynamic type is looked at: the object is the one whose `functions` the pointer names.
template <typename Object, typename Interface>
Object* ObjectBehind(Interface* interfacePointer) {
    return reinterpret_cast<Object*>(reinterpret_cast<unsigned char*>(interfacePointer) - sizeof(void*));
}

}  // namespace quenver::detail

#endif

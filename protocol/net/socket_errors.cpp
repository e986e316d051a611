/*
 * Translates POSIX errno values and getaddrinfo results into the library's SocketError numbers, so
 * callers compare against one set of codes whatever the system call reported.
 */
#include "net/socket_errors.h"

#include <errno.h>
#include <netdb.h>

namespace vqnet {

int MapErrno(int err) {
  switch (err) {
    case EINTR: return kSockInterrupted;
    case EBADF: return kSockBadHandle;
    case EACCES:
    case EPERM: return kSockAccessDenied;
    case EFAULT: return kSockBadAddress;
    case EINVAL: return kSockInvalidArgument;
    case EMFILE:
    case ENFILE: return kSockTooManyOpen;
    case EAGAIN: return kSockWouldBlock;  // EWOULDBLOCK is the same value
    case EINPROGRESS: return kSockInProgress;
    case EALREADY: return kSockAlready;
    case ENOTSOCK: return kSockNotSocket;
    case EDESTADDRREQ: return kSockDestAddrRequired;
    case EMSGSIZE: return kSockMessageSize;
    case EPROTOTYPE: return kSockProtocolType;
    case ENOPROTOOPT: return kSockNoProtocolOption;
    case EPROTONOSUPPORT: return kSockProtocolNotSupported;
    case EOPNOTSUPP: return kSockOperationNotSupported;
    case EAFNOSUPPORT: return kSockAddressFamilyNotSupported;
    case EADDRINUSE: return kSockAddressInUse;
    case EADDRNOTAVAIL: return kSockAddressNotAvailable;
    case ENETDOWN: return kSockNetworkDown;
    case ENETUNREACH: return kSockNetworkUnreachable;
    case ENETRESET: return kSockNetworkReset;
    case ECONNABORTED: return kSockConnectionAborted;
    // A send after the peer reset the connection fails with EPIPE here and
    // with "connection reset" on the platform the callers were written for.
    case ECONNRESET:
    case EPIPE: return kSockConnectionReset;
    case ENOBUFS:
    case ENOMEM: return kSockNoBuffers;
    case EISCONN: return kSockIsConnected;
    case ENOTCONN: return kSockNotConnected;
    case ESHUTDOWN: return kSockShutdown;
    case ETIMEDOUT: return kSockTimedOut;
    case ECONNREFUSED: return kSockConnectionRefused;
    case EHOSTDOWN: return kSockHostDown;
    case EHOSTUNREACH: return kSockHostUnreachable;
    // This covers 0 and every errno value without its own code above.
    default: return kSockFailedWithoutCode;
  }
}

int MapLookupError(int eaiCode) {
  switch (eaiCode) {
    // Success stays 0, so callers can test the result against nonzero.
    case 0: return 0;
    case EAI_AGAIN: return kSockTryAgain;
    case EAI_FAIL: return kSockNoRecovery;
    // EAI_NODATA and EAI_ADDRFAMILY are not defined on every system; where they exist they report
    // host-not-found like EAI_NONAME.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kSockHostNotFound;
    case EAI_MEMORY: return kSockNoBuffers;
    // EAI_SYSTEM puts the real cause in errno, so this must be called before any other call can
    // overwrite errno.
    case EAI_SYSTEM: return MapErrno(errno);
    // Any other lookup code, such as EAI_FAMILY or EAI_SERVICE, becomes kSockNoRecovery.
    default: return kSockNoRecovery;
  }
}

}  // namespace vqnet

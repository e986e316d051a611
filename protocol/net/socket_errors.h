// The error numbers the library reports for socket failures. Callers and
// the owners of sockets compare against these, so errno is translated at
// the one place where a system call fails.
#ifndef KESTRIUM_PROTOCOL_NET_SOCKET_ERRORS_H_
#define KESTRIUM_PROTOCOL_NET_SOCKET_ERRORS_H_

namespace vqnet {

enum SocketError : int {
  kSockFailedWithoutCode = 10000,  // the failure left no error code
  kSockInterrupted = 10004,
  kSockBadHandle = 10009,
  kSockAccessDenied = 10013,
  kSockBadAddress = 10014,
  kSockInvalidArgument = 10022,
  kSockTooManyOpen = 10024,
  kSockWouldBlock = 10035,
  kSockInProgress = 10036,
  kSockAlready = 10037,
  kSockNotSocket = 10038,
  kSockDestAddrRequired = 10039,
  kSockMessageSize = 10040,
  kSockProtocolType = 10041,
  kSockNoProtocolOption = 10042,
  kSockProtocolNotSupported = 10043,
  kSockOperationNotSupported = 10045,
  kSockAddressFamilyNotSupported = 10047,
  kSockAddressInUse = 10048,
  kSockAddressNotAvailable = 10049,
  kSockNetworkDown = 10050,
  kSockNetworkUnreachable = 10051,
  kSockNetworkReset = 10052,
  kSockConnectionAborted = 10053,
  kSockConnectionReset = 10054,
  kSockNoBuffers = 10055,
  kSockIsConnected = 10056,
  kSockNotConnected = 10057,
  kSockShutdown = 10058,
  kSockTimedOut = 10060,
  kSockConnectionRefused = 10061,
  kSockHostDown = 10064,
  kSockHostUnreachable = 10065,
  kSockHostNotFound = 11001,
  kSockTryAgain = 11002,
  kSockNoRecovery = 11003,
  kSockNoData = 11004,
};

// The number reported for errno value err; 0 and unknown values give
// kSockFailedWithoutCode.
int MapErrno(int err);

// The number reported for a getaddrinfo result (EAI_*); 0 stays 0.
int MapLookupError(int eaiCode);

}  // namespace vqnet

#endif  // KESTRIUM_PROTOCOL_NET_SOCKET_ERRORS_H_

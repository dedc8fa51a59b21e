/* The codes used as a client uses them, whichever header defined them: in
 * constant expressions, `case` labels and a conditional. A wrong value stops
 * the compilation. */
#define VELMO_EXPECT(name, value) \
  typedef char name##_has_its_value[(name) == (int32_t)(value) ? 1 : -1];
VELMO_EXPECT(E_FAIL, 0x80004005)
VELMO_EXPECT(E_OUTOFMEMORY, 0x8007000E)
VELMO_EXPECT(INET_E_INVALID_URL, 0x800C0002)
VELMO_EXPECT(INET_E_CANNOT_CONNECT, 0x800C0004)
VELMO_EXPECT(INET_E_RESOURCE_NOT_FOUND, 0x800C0005)
VELMO_EXPECT(INET_E_OBJECT_NOT_FOUND, 0x800C0006)
VELMO_EXPECT(INET_E_DOWNLOAD_FAILURE, 0x800C0008)
VELMO_EXPECT(INET_E_CONNECTION_TIMEOUT, 0x800C000B)

static const int32_t kDownloadCodes[] = {INET_E_INVALID_URL,        INET_E_CANNOT_CONNECT,
                                         INET_E_RESOURCE_NOT_FOUND, INET_E_OBJECT_NOT_FOUND,
                                         INET_E_DOWNLOAD_FAILURE,   INET_E_CONNECTION_TIMEOUT};

int IsDownloadFailure(int32_t result);
int IsDownloadFailure(int32_t result) {
  switch (result) {
    case INET_E_OBJECT_NOT_FOUND:
    case E_OUTOFMEMORY:
      return 1;
    default:
      /* Two of the codes in one conditional: in C++ they must not be two
       * different enumeration types. */
      return (int)(result == kDownloadCodes[0] ? E_FAIL : INET_E_DOWNLOAD_FAILURE);
  }
}

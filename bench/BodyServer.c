/* A loopback HTTP server for the large-body benchmarks, fast enough that the
 * client is what is measured: GET .../N answers N bytes with a Content-Length,
 * GET .../N?unannounced the same bytes closed by the end of the connection.
 * It listens on a free 127.0.0.1 port, prints the port on stdout, and serves
 * (a thread per connection) until its stdin closes. Absolute-form targets, as
 * a client sends them to a proxy, are served alike. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#define CHUNK (1 << 20)

static char body_bytes[CHUNK];

static int send_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return -1;
    data += sent;
    length -= (size_t)sent;
  }
  return 0;
}

static void serve(int fd) {
  char request[8192];
  size_t used = 0;
  while (used < sizeof request - 1) {
    ssize_t got = recv(fd, request + used, sizeof request - 1 - used, 0);
    if (got <= 0) return;
    used += (size_t)got;
    request[used] = '\0';
    if (strstr(request, "\r\n\r\n") != NULL) break;
  }
  /* The target is the second word; the byte count follows its last '/'. */
  char* target = strchr(request, ' ');
  char* target_end = target != NULL ? strchr(target + 1, ' ') : NULL;
  if (target_end == NULL) return;
  *target_end = '\0';
  char* slash = strrchr(target, '/');
  if (slash == NULL) return;
  char* end = NULL;
  unsigned long long length = strtoull(slash + 1, &end, 10);
  int announced = strcmp(end, "?unannounced") != 0;
  char head[256];
  int head_length =
      announced ? snprintf(head, sizeof head,
                           "HTTP/1.1 200 OK\r\nContent-Length: %llu\r\nConnection: close\r\n\r\n", length)
                : snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  if (send_all(fd, head, (size_t)head_length) != 0) return;
  while (length > 0) {
    size_t piece = length < CHUNK ? (size_t)length : CHUNK;
    if (send_all(fd, body_bytes, piece) != 0) return;
    length -= piece;
  }
  shutdown(fd, SHUT_WR);
  /* Until the client has read all and closed, so that nothing is reset. */
  while (recv(fd, request, sizeof request, 0) > 0) {
  }
}

static void* connection_thread(void* arg) {
  int fd = (int)(intptr_t)arg;
  serve(fd);
  close(fd);
  return NULL;
}

static void* accept_thread(void* arg) {
  int listener = (int)(intptr_t)arg;
  for (;;) {
    int fd = accept(listener, NULL, NULL);
    if (fd < 0) continue;
    pthread_t thread;
    if (pthread_create(&thread, NULL, connection_thread, (void*)(intptr_t)fd) != 0) {
      close(fd);
      continue;
    }
    pthread_detach(thread);
  }
  return NULL;
}

int main(void) {
  memset(body_bytes, 'b', sizeof body_bytes);
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(listener, 64) != 0 || getsockname(listener, (struct sockaddr*)&address, &size) != 0) {
    perror("bench body server");
    return 1;
  }
  pthread_t acceptor;
  if (pthread_create(&acceptor, NULL, accept_thread, (void*)(intptr_t)listener) != 0) return 1;
  printf("%u\n", (unsigned)ntohs(address.sin_port));
  fflush(stdout);
  char ignored[64];
  while (read(0, ignored, sizeof ignored) > 0) {
  }
  return 0;
}

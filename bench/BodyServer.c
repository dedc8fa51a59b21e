/* A loopback HTTP server for the large-body benchmarks, fast enough that the
 * client is what is measured, and sending as a fast static-file server does:
 * GET .../N answers N bytes with a Content-Length and keeps the connection
 * open for the next request; GET .../N?unannounced answers the same bytes
 * closed by the end of the connection. The head and the first bytes go out
 * in one segment, the body with sendfile(2) from a memory file, so that the
 * server copies nothing. It listens on a free 127.0.0.1 port, prints the
 * port on stdout, and serves (a thread per connection) until its stdin
 * closes. Absolute-form targets, as a client sends them to a proxy, are
 * served alike. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

/* The memory file the body is sent from, over and over. */
#define FILE_SIZE (8 << 20)
/* The most one sendfile call sends, as static-file servers bound it so that
 * one connection cannot hold a worker. */
#define SENDFILE_MAX (2 << 20)

static int body_file = -1;

static int send_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
    if (sent <= 0) return -1;
    data += sent;
    length -= (size_t)sent;
  }
  return 0;
}

static int send_body(int fd, unsigned long long length) {
  while (length > 0) {
    off_t offset = 0;
    size_t piece = length < SENDFILE_MAX ? (size_t)length : SENDFILE_MAX;
    ssize_t sent = sendfile(fd, body_file, &offset, piece);
    if (sent <= 0) return -1;
    length -= (unsigned long long)sent;
  }
  return 0;
}

/* Answers one request read into `request`; returns whether the connection
 * stays open for another. */
static int answer(int fd, char* request) {
  /* The target is the second word; the byte count follows its last '/'. */
  char* target = strchr(request, ' ');
  char* target_end = target != NULL ? strchr(target + 1, ' ') : NULL;
  if (target_end == NULL) return 0;
  *target_end = '\0';
  char* slash = strrchr(target, '/');
  if (slash == NULL) return 0;
  char* end = NULL;
  unsigned long long length = strtoull(slash + 1, &end, 10);
  int announced = strcmp(end, "?unannounced") != 0;
  char head[256];
  int head_length =
      announced ? snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %llu\r\n\r\n", length)
                : snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
  /* Corked, the head leaves with the body's first bytes. */
  int on = 1, off = 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  int failed = send_all(fd, head, (size_t)head_length) != 0 || send_body(fd, length) != 0;
  setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
  return !failed && announced;
}

static void serve(int fd) {
  char request[8192];
  size_t used = 0;
  request[0] = '\0';
  for (;;) {
    char* head_end = NULL;
    while ((head_end = strstr(request, "\r\n\r\n")) == NULL) {
      if (used >= sizeof request - 1) return;
      ssize_t got = recv(fd, request + used, sizeof request - 1 - used, 0);
      if (got <= 0) return;
      used += (size_t)got;
      request[used] = '\0';
    }
    /* What follows this request's head is the start of the next one. */
    size_t head_size = (size_t)(head_end + 4 - request);
    char next[sizeof request];
    size_t rest = used - head_size;
    memcpy(next, head_end + 4, rest);
    *head_end = '\0';
    if (!answer(fd, request)) break;
    memcpy(request, next, rest);
    used = rest;
    request[used] = '\0';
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

static int make_body_file(void) {
  int fd = memfd_create("bench-body", MFD_CLOEXEC);
  if (fd < 0) return -1;
  static char block[1 << 16];
  memset(block, 'b', sizeof block);
  for (size_t written = 0; written < FILE_SIZE; written += sizeof block) {
    if (write(fd, block, sizeof block) != (ssize_t)sizeof block) return -1;
  }
  return fd;
}

int main(void) {
  body_file = make_body_file();
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (body_file < 0 || listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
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

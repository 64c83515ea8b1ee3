/* Reads one item of an archive through libzoq's pull reader in chunks of a
 * given size and prints the bytes read, the CRC-32 of them and the peak
 * resident memory of the process, for the tests and benchmarks of the
 * reader's memory:
 *
 *   zoq_pull_rss ARCHIVE INDEX CHUNK   ->   "<bytes> <crc> <peak KB>\n"
 *
 * Exit code 0, or 1 with the library's message on standard error. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zoq.h>

/* The peak resident memory of this process image in KB. VmHWM starts
 * afresh at exec; getrusage's ru_maxrss would also count the image of the
 * process that started this one (a test program, a Python script). */
static long peak_kb(void) {
  long kb = -1;
  char line[256];
  FILE* status = fopen("/proc/self/status", "r");
  while (status != NULL && fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  if (status != NULL) fclose(status);
  if (kb < 0) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    kb = usage.ru_maxrss;
  }
  return kb;
}

static unsigned long crc_update(unsigned long crc, const unsigned char* p, size_t n) {
  crc = ~crc & 0xFFFFFFFFul;
  while (n-- > 0) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1ul)));
  }
  return ~crc & 0xFFFFFFFFul;
}

int main(int argc, char** argv) {
  if (argc != 4) return fprintf(stderr, "usage: zoq_pull_rss ARCHIVE INDEX CHUNK\n"), 1;
  const size_t index = (size_t)strtoul(argv[2], NULL, 10);
  const size_t chunk = (size_t)strtoul(argv[3], NULL, 10);
  unsigned char* buffer = malloc(chunk);
  zoq_archive* archive = NULL;
  zoq_reader* reader = NULL;
  int status = zoq_open(argv[1], &archive);
  if (status == ZOQ_OK) status = zoq_reader_open(archive, index, NULL, &reader);
  unsigned long long total = 0;
  unsigned long crc = 0;
  size_t got = chunk;
  while (status == ZOQ_OK && got == chunk) {
    status = zoq_reader_read(reader, buffer, chunk, &got);
    crc = crc_update(crc, buffer, got);
    total += got;
  }
  if (status != ZOQ_OK)
    fprintf(stderr, "%s: %s\n", zoq_strerror(status), reader ? zoq_reader_error(reader) : zoq_archive_error(archive));
  zoq_reader_close(reader);
  zoq_close(archive);
  free(buffer);
  printf("%llu %08lx %ld\n", total, crc, peak_kb());
  return status == ZOQ_OK ? 0 : 1;
}

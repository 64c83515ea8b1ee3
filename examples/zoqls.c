/* Lists a .ZOQ archive: size, packed size, CRC, method, time and name. */
#include <stdio.h>
#include <time.h>
#include <zoq.h>

int main(int argc, char** argv) {
  zoq_archive* archive;
  /* A wrong argument count becomes ZOQ_EARG without opening anything, so one branch reports both
     failures; archive is still uninitialized then and must not be used there. */
  int status = argc == 2 ? zoq_open(argv[1], &archive) : ZOQ_EARG;
  if (status != ZOQ_OK) {
    fprintf(stderr, "zoqls: %s: %s\n", argc == 2 ? argv[1] : "usage: zoqls ARCHIVE", zoq_strerror(status));
    return 1;
  }
  for (size_t i = 0; i < zoq_count(archive); ++i) {
    zoq_item item;
    if (zoq_item_at(archive, i, &item) != ZOQ_OK) break;
    char when[32] = "-";
    time_t t = (time_t)item.last_write_time;
    /* A time of 0 keeps the dash; any other is shown in UTC. */
    if (t != 0) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", gmtime(&t));
    printf("%10u %10u %08x m%u %s %s\n", item.original_size, item.packed_size, item.crc, item.method, when, item.path);
  }
  zoq_close(archive);
  return 0;
}

/* Prints what libdvdread reads of a DVD-Video folder's cell address tables, one line per
 * entry, for comparison with our own disc structure reader:
 *   = titlesets N
 *   = <table> <title set> <vob id> <cell id> <first sector> <last sector>
 * where table is vmgm (title set 0), vtsm or vts; other lines are the library's own. Exit 2 when the folder cannot be opened. */
#include <stdio.h>
#include <stdint.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

static void print_table(const char* name, int set, const c_adt_t* table) {
  if (!table) return;
  unsigned count = (table->last_byte + 1 - C_ADT_SIZE) / sizeof(cell_adr_t);
  for (unsigned i = 0; i < count; ++i) {
    const cell_adr_t* e = &table->cell_adr_table[i];
    printf("= %s %d %u %u %u %u\n", name, set, (unsigned)e->vob_id, (unsigned)e->cell_id,
           (unsigned)e->start_sector, (unsigned)e->last_sector);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  dvd_reader_t* dvd = DVDOpen(argv[1]);
  if (!dvd) return 2;
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  if (!vmg) {
    DVDClose(dvd);
    return 2;
  }
  int sets = vmg->vmgi_mat->vmg_nr_of_title_sets;
  printf("= titlesets %d\n", sets);
  print_table("vmgm", 0, vmg->menu_c_adt);
  for (int v = 1; v <= sets; ++v) {
    ifo_handle_t* vts = ifoOpen(dvd, v);
    if (!vts) {
      printf("= unreadable %d\n", v);
      continue;
    }
    print_table("vtsm", v, vts->menu_c_adt);
    print_table("vts", v, vts->vts_c_adt);
    ifoClose(vts);
  }
  ifoClose(vmg);
  DVDClose(dvd);
  return 0;
}

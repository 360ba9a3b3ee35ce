/* Reads every navigation pack of a VOB with libdvdread's PCI and DSI readers and prints the
 * fields they report, one line per pack as "key=value" words (numbers in decimal), for the
 * interop tests to check against the VOB's sectors. Usage: navcheck FILE.VOB */
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

/* A navigation pack keeps its PCI packet at byte 38 and its DSI packet at byte 1024 of the
   2048-byte sector. Seven bytes precede the data of each packet: a 4-byte start code, a 2-byte
   length and a substream number. The PCI fields therefore begin at byte 45 and the DSI fields at
   byte 1031. */
enum { kSector = 2048, kPciAt = 38, kDsiAt = 1024, kPacketData = 7 };

/* Needs a full sector, since it looks as far as byte 1030. Both packets share the start code of
   private stream 2, so the substream byte tells them apart: 0 for PCI, 1 for DSI. */
static int IsNavPack(const unsigned char *s) {
  static const unsigned char pack[4] = {0, 0, 1, 0xBA};
  static const unsigned char ps2[4] = {0, 0, 1, 0xBF};
  return memcmp(s, pack, 4) == 0 && memcmp(s + kPciAt, ps2, 4) == 0 && s[kPciAt + 6] == 0x00 &&
         memcmp(s + kDsiAt, ps2, 4) == 0 && s[kDsiAt + 6] == 0x01;
}

/* Packs the raw bytes with no decimal conversion, so the BCD digits survive: 01:02:03 with frame
   byte 0x44 becomes 0x01020344, printed as 16909124. */
static unsigned Time(const dvd_time_t *t) {
  return (unsigned)t->hour << 24 | (unsigned)t->minute << 16 | (unsigned)t->second << 8 | t->frame_u;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: navcheck FILE\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 2;
  }
  unsigned char s[kSector];
  unsigned long sector = 0;
  /* A trailing piece shorter than a sector ends the loop without being examined. */
  while (fread(s, 1, kSector, f) == kSector) {
    if (IsNavPack(s)) {
      pci_t pci;
      dsi_t dsi;
      /* Fields that the readers leave untouched print as 0 rather than as stack contents. */
      memset(&pci, 0, sizeof pci);
      memset(&dsi, 0, sizeof dsi);
      navRead_PCI(&pci, s + kPciAt + kPacketData);
      navRead_DSI(&dsi, s + kDsiAt + kPacketData);
      const hl_gi_t *h = &pci.hli.hl_gi;
      printf("nav sector=%lu pci_lbn=%u vobu_cat=%u vobu_s_ptm=%u vobu_e_ptm=%u vobu_se_e_ptm=%u e_eltm=%u",
             sector, pci.pci_gi.nv_pck_lbn, pci.pci_gi.vobu_cat, pci.pci_gi.vobu_s_ptm, pci.pci_gi.vobu_e_ptm,
             pci.pci_gi.vobu_se_e_ptm, Time(&pci.pci_gi.e_eltm));
      printf(" hli_ss=%u hli_s_ptm=%u hli_e_ptm=%u btn_se_e_ptm=%u btngr_ns=%u btngr1=%u btngr2=%u btngr3=%u"
             " btn_ofn=%u btn_ns=%u nsl_btn_ns=%u fosl_btnn=%u foac_btnn=%u",
             h->hli_ss, h->hli_s_ptm, h->hli_e_ptm, h->btn_se_e_ptm, h->btngr_ns, h->btngr1_dsp_ty, h->btngr2_dsp_ty,
             h->btngr3_dsp_ty, h->btn_ofn, h->btn_ns, h->nsl_btn_ns, h->fosl_btnn, h->foac_btnn);
      for (int g = 0; g < 3; ++g)
        printf(" coli%d_sel=%u coli%d_act=%u", g, pci.hli.btn_colit.btn_coli[g][0], g, pci.hli.btn_colit.btn_coli[g][1]);
      /* All 36 button slots are printed whatever btn_ns says, so the set of keys is the same on
         each line. */
      for (int b = 0; b < 36; ++b) {
        const btni_t *t = &pci.hli.btnit[b];
        printf(" btn%d=%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,", b, t->btn_coln, t->x_start, t->x_end, t->y_start, t->y_end,
               t->up, t->down, t->left, t->right, t->auto_action_mode);
        for (int i = 0; i < 8; ++i) printf("%02x", t->cmd.bytes[i]);
      }
      const dsi_gi_t *g = &dsi.dsi_gi;
      printf(" scr=%u dsi_lbn=%u vobu_ea=%u ref1=%u ref2=%u ref3=%u vob_idn=%u c_idn=%u c_eltm=%u", g->nv_pck_scr,
             g->nv_pck_lbn, g->vobu_ea, g->vobu_1stref_ea, g->vobu_2ndref_ea, g->vobu_3rdref_ea, g->vobu_vob_idn,
             g->vobu_c_idn, Time(&g->c_eltm));
      printf(" vob_v_s_ptm=%u vob_v_e_ptm=%u", dsi.sml_pbi.vob_v_s_s_ptm, dsi.sml_pbi.vob_v_e_e_ptm);
      const vobu_sri_t *r = &dsi.vobu_sri;
      printf(" next_video=%u next_vobu=%u prev_vobu=%u prev_video=%u", r->next_video, r->next_vobu, r->prev_vobu,
             r->prev_video);
      /* fwda[0] is the 120 s entry, fwda[18] the 0.5 s one; printed by time step. */
      for (int k = 0; k < 19; ++k) printf(" fwd%d=%u", k, r->fwda[18 - k]);
      /* Backward entries go out in stored order, unlike the forward ones above. */
      for (int k = 0; k < 19; ++k) printf(" bwd%d=%u", k, r->bwda[k]);
      for (int a = 0; a < 8; ++a) printf(" a_sync%d=%u", a, dsi.synci.a_synca[a]);
      for (int p = 0; p < 32; ++p) printf(" sp_sync%d=%u", p, dsi.synci.sp_synca[p]);
      printf("\n");
    }
    /* Counts other sectors too, so the printed number is the position in the file and can be
       compared with pci_lbn and dsi_lbn. */
    ++sector;
  }
  fclose(f);
  return 0;
}

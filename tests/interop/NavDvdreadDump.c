/* Peer of the navigation interop tests: decodes every NAV pack of a VOB file with libdvdread's
 * navRead_PCI and navRead_DSI and prints each field it decodes, one line per packet, as
 * name=value pairs named after the properties of the navigation data objects:
 *   PCI <pack number> LBA=... ...
 *   DSI <pack number> SCR=... ...
 * Fields libdvdread decodes that the objects do not carry (ISRC, reserved bytes) are left out.
 */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

/* Walks a VOB file in 2048-byte sectors, picks out the NAV packs by their fixed layout and writes
   two text lines for each, first PCI and then DSI. libdvdread does the decoding; the code here
   only rebuilds packed values from its bit fields and renames them. The output is a contract with
   the C++ test, which splits it at white space and at the equals sign and compares values as text,
   so names, number formats and index order must match on both sides. */
enum { kSector = 2048, kPciStart = 45 };

/* Puts the four time bytes back into one 32-bit value, hour first, without converting them: the
   bytes 00 01 23 52 in hex give 0x00012352, printed as 74578. The frame byte is passed on whole,
   including any bits in it that are not part of the frame count. */
static uint32_t CellTime(const dvd_time_t* t) {
  return (uint32_t)t->hour << 24 | (uint32_t)t->minute << 16 | (uint32_t)t->second << 8 | t->frame_u;
}

/* Rebuilds the 32-bit word from libdvdread's single-bit fields, whose place in memory depends on
   the compiler and byte order. With only stop and title_or_time_play set the result is 8 + 1 = 9.
   The reserved bits in zero are kept at the top, so a difference there shows up too. */
static uint32_t UserOperations(const user_ops_t* u) {
  return (uint32_t)u->zero << 25 | (uint32_t)u->video_pres_mode_change << 24 |
         (uint32_t)u->karaoke_audio_pres_mode_change << 23 | (uint32_t)u->angle_change << 22 |
         (uint32_t)u->subpic_stream_change << 21 | (uint32_t)u->audio_stream_change << 20 |
         (uint32_t)u->pause_on << 19 | (uint32_t)u->still_off << 18 | (uint32_t)u->button_select_or_activate << 17 |
         (uint32_t)u->resume << 16 | (uint32_t)u->chapter_menu_call << 15 | (uint32_t)u->angle_menu_call << 14 |
         (uint32_t)u->audio_menu_call << 13 | (uint32_t)u->subpic_menu_call << 12 | (uint32_t)u->root_menu_call << 11 |
         (uint32_t)u->title_menu_call << 10 | (uint32_t)u->backward_scan << 9 | (uint32_t)u->forward_scan << 8 |
         (uint32_t)u->next_pg_search << 7 | (uint32_t)u->prev_or_top_pg_search << 6 |
         (uint32_t)u->time_or_chapter_search << 5 | (uint32_t)u->go_up << 4 | (uint32_t)u->stop << 3 |
         (uint32_t)u->title_play << 2 | (uint32_t)u->chapter_search_or_play << 1 | (uint32_t)u->title_or_time_play;
}

/* Everything goes on one line, with a space before each name. A value must therefore never contain
   a space, or the reader would split it in two. */
static void PrintPci(long pack, const pci_t* p) {
  const hl_gi_t* g = &p->hli.hl_gi;
  printf("PCI %ld LBA=%" PRIu32 " APSFlags=%u UserOperationsFlags=%" PRIu32 " VOBUStartPTS=%" PRIu32
         " VOBUEndPTS=%" PRIu32 " VOBUEndSeqPTS=%" PRIu32 " CellTime=%" PRIu32,
         pack, p->pci_gi.nv_pck_lbn, (unsigned)p->pci_gi.vobu_cat, UserOperations(&p->pci_gi.vobu_uop_ctl),
         p->pci_gi.vobu_s_ptm, p->pci_gi.vobu_e_ptm, p->pci_gi.vobu_se_e_ptm, CellTime(&p->pci_gi.e_eltm));
  for (int a = 0; a < 9; ++a) printf(" NonSeamlessAngleRelativeOffset[%d]=%" PRIu32, a, p->nsml_agli.nsml_agl_dsta[a]);
  printf(" HighlightStatus=%u HighlightStartPTS=%" PRIu32 " HighlightEndPTS=%" PRIu32 " ButtonSelectionEndPTS=%" PRIu32
         " ButtonsGroupCount=%u ButtonGroupType[0]=%u ButtonGroupType[1]=%u ButtonGroupType[2]=%u"
         " StartButtonNumber=%u ButtonsCount=%u NumSelectedButtonsCount=%u ForceSelectButtonNumber=%u"
         " ForceActionButtonNumber=%u",
         (unsigned)g->hli_ss, g->hli_s_ptm, g->hli_e_ptm, g->btn_se_e_ptm, (unsigned)g->btngr_ns,
         (unsigned)g->btngr1_dsp_ty, (unsigned)g->btngr2_dsp_ty, (unsigned)g->btngr3_dsp_ty, (unsigned)g->btn_ofn,
         (unsigned)g->btn_ns, (unsigned)g->nsl_btn_ns, (unsigned)g->fosl_btnn, (unsigned)g->foac_btnn);
  /* Each table: selection (colors in the high 16 bits, contrasts in the low), then action. */
  for (int t = 0; t < 3; ++t)
    for (int v = 0; v < 4; ++v) {
      const uint32_t sel = p->hli.btn_colit.btn_coli[t][0], act = p->hli.btn_colit.btn_coli[t][1];
      /* The first color value sits in the highest four bits. For sel = 0x1234ABCD, v = 0 gives
         shift 12, color 1 and contrast 10, while v = 3 gives shift 0, color 4 and contrast 13. */
      const int shift = 12 - 4 * v;
      printf(" SelectionColor[%d][%d]=%u SelectionContr[%d][%d]=%u ActionColor[%d][%d]=%u ActionContr[%d][%d]=%u", t,
             v, (unsigned)(sel >> (16 + shift) & 15), t, v, (unsigned)(sel >> shift & 15), t, v,
             (unsigned)(act >> (16 + shift) & 15), t, v, (unsigned)(act >> shift & 15));
    }
  /* All 36 slots are printed whatever the button count says, so unused buttons are compared as
     well. */
  for (int b = 0; b < 36; ++b) {
    const btni_t* n = &p->hli.btnit[b];
    printf(" Button[%d].ColorTable=%u Button[%d].StartX=%u Button[%d].EndX=%u Button[%d].AutoAction=%d"
           " Button[%d].StartY=%u Button[%d].EndY=%u Button[%d].Up=%u Button[%d].Down=%u Button[%d].Left=%u"
           " Button[%d].Right=%u Button[%d].VMCommand=",
           b, (unsigned)n->btn_coln, b, (unsigned)n->x_start, b, (unsigned)n->x_end, b, n->auto_action_mode ? 1 : 0, b,
           (unsigned)n->y_start, b, (unsigned)n->y_end, b, (unsigned)n->up, b, (unsigned)n->down, b,
           (unsigned)n->left, b, (unsigned)n->right, b);
    /* Completes the VMCommand= that ends the format above: eight bytes become 16 hex digits
       without spaces, which keeps them one word. */
    for (int k = 0; k < 8; ++k) printf("%02x", n->cmd.bytes[k]);
  }
  printf("\n");
}

/* Prints the DSI half of the pack under the same number as its PCI line. The forward search table
   is printed with its index reversed, so fwda[18] becomes NextVOBUOffset[0]; that way both
   directions count from the nearest step outwards. */
static void PrintDsi(long pack, const dsi_t* d) {
  printf("DSI %ld SCR=%" PRIu32 " LBA=%" PRIu32 " VOBUSize=%" PRIu32 " Ref1EndBlock=%" PRIu32 " Ref2EndBlock=%" PRIu32
         " Ref3EndBlock=%" PRIu32 " VOBNumber=%u CELLNumber=%u CellTime=%" PRIu32,
         pack, d->dsi_gi.nv_pck_scr, d->dsi_gi.nv_pck_lbn, d->dsi_gi.vobu_ea, d->dsi_gi.vobu_1stref_ea,
         d->dsi_gi.vobu_2ndref_ea, d->dsi_gi.vobu_3rdref_ea, (unsigned)d->dsi_gi.vobu_vob_idn,
         (unsigned)d->dsi_gi.vobu_c_idn, CellTime(&d->dsi_gi.c_eltm));
  printf(" InterleavedUnitFlag=%u ILVUSize=%" PRIu32 " ILVUNextOffset=%" PRIu32 " ILVUNextSize=%u VOBStartPTS=%" PRIu32
         " VOBEndPTS=%" PRIu32,
         (unsigned)d->sml_pbi.category, d->sml_pbi.ilvu_ea, d->sml_pbi.ilvu_sa, (unsigned)d->sml_pbi.size,
         d->sml_pbi.vob_v_s_s_ptm, d->sml_pbi.vob_v_e_e_ptm);
  for (int s = 0; s < 8; ++s)
    printf(" AudioGap1PTS[%d]=%" PRIu32 " AudioGap2PTS[%d]=%" PRIu32 " AudioGap1Duration[%d]=%" PRIu32
           " AudioGap2Duration[%d]=%" PRIu32,
           s, d->sml_pbi.vob_a[s].stp_ptm1, s, d->sml_pbi.vob_a[s].stp_ptm2, s, d->sml_pbi.vob_a[s].gap_len1, s,
           d->sml_pbi.vob_a[s].gap_len2);
  for (int a = 0; a < 9; ++a)
    printf(" AngleILVUOffset[%d]=%" PRIu32 " AngleILVUSize[%d]=%u", a, d->sml_agli.data[a].address, a,
           (unsigned)d->sml_agli.data[a].size);
  printf(" NextVOBUVideoOffset=%" PRIu32 " NextVOBUPossibleVideo=%" PRIu32 " PrevVOBUPossibleVideo=%" PRIu32
         " PrevVOBUVideoOffset=%" PRIu32,
         d->vobu_sri.next_video, d->vobu_sri.next_vobu, d->vobu_sri.prev_vobu, d->vobu_sri.prev_video);
  /* fwda[0] is the farthest step (120 s), bwda[0] the nearest. */
  for (int k = 0; k < 19; ++k)
    printf(" NextVOBUOffset[%d]=%" PRIu32 " PrevVOBUOffset[%d]=%" PRIu32, 18 - k, d->vobu_sri.fwda[k], k,
           d->vobu_sri.bwda[k]);
  for (int s = 0; s < 8; ++s) printf(" VOBUAudioOffset[%d]=%u", s, (unsigned)d->synci.a_synca[s]);
  for (int s = 0; s < 32; ++s) printf(" VOBUSPOffset[%d]=%" PRIu32, s, d->synci.sp_synca[s]);
  printf("\n");
}

/* Relies on the fixed layout of a NAV pack: a 14-byte pack header, a system header from 14 to 38,
   then two private stream 2 packets at 38 and 1024. The substream ID follows the six bytes of
   start code and length, hence 38 + 6 = 44 and 1024 + 6 = 1030. A pack header with stuffing bytes
   would shift all of this and not match. */
static int IsNavPack(const unsigned char* s) {
  static const unsigned char pack[] = {0, 0, 1, 0xBA}, system[] = {0, 0, 1, 0xBB}, ps2[] = {0, 0, 1, 0xBF};
  return memcmp(s, pack, 4) == 0 && memcmp(s + 14, system, 4) == 0 && memcmp(s + 38, ps2, 4) == 0 &&
         s[44] == PS2_PCI_SUBSTREAM_ID && memcmp(s + 1024, ps2, 4) == 0 && s[1030] == PS2_DSI_SUBSTREAM_ID;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE.VOB\n", argv[0]);
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  static unsigned char sector[kSector];
  long pack = 0;
  /* A short read ends the loop, so trailing bytes that do not fill a sector are ignored and an
     empty file prints nothing. */
  while (fread(sector, 1, kSector, f) == kSector) {
    if (IsNavPack(sector)) {
      pci_t pci;
      dsi_t dsi;
      /* Whatever the decoder leaves unset then prints as 0 and not as leftover stack contents. */
      memset(&pci, 0, sizeof pci);
      memset(&dsi, 0, sizeof dsi);
      /* Decoding starts just after the substream ID at byte 44, because the ID is not part of the
         PCI data. */
      navRead_PCI(&pci, sector + kPciStart);
      navRead_DSI(&dsi, sector + DSI_START_BYTE);
      PrintPci(pack, &pci);
      PrintDsi(pack, &dsi);
    }
    /* Counts every sector and not only NAV packs, so the printed number is the sector's index in
       the file and has gaps. */
    ++pack;
  }
  fclose(f);
  return 0;
}

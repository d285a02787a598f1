// Reads the frame number that a picture carries in its top row of blocks (16 blocks of 32 pixels, a light one a set
// bit, lowest first) once per animation frame, and tells the native side of each new one.
export function watchFrames(canvas, report) {
  const context = canvas.getContext("2d");
  let last = -1;
  const tick = () => {
    if (canvas.width >= 256) {
      // A picture comes at its element's size: its blocks are read where that size puts them.
      const scale = canvas.width / 1280;
      const row = context.getImageData(0, Math.floor(16 * scale), canvas.width, 1).data;
      let seq = 0;
      for (let bit = 0; bit < 16; ++bit) if (row[Math.floor((bit * 32 + 16) * scale) * 4 + 1] > 128) seq |= 1 << bit;
      if (seq !== 0 && seq !== last) {
        last = seq;
        report(seq);
      }
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

// Writes the frame number into RGBA pixels of the given width the way the peer's pictures carry it, its blocks
// scaled as a 1280-wide picture's are at that width.
export function markFrame(pixels, width, seq) {
  const block = Math.round((32 * width) / 1280);
  for (let bit = 0; bit < 16; ++bit) {
    const value = seq & (1 << bit) ? 235 : 16;
    for (let y = 0; y < block; ++y) {
      const start = (y * width + bit * block) * 4;
      for (let i = start; i < start + block * 4; i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = value;
      }
    }
  }
}

// Buffers reused across the steps of a zoom, so that drawing one allocates almost nothing.

/**
 * Buffers the zoom draws into, kept across its steps: a step then leaves almost nothing for the
 * collector, whose pauses would otherwise cost a frame every few hundred. Each series has two
 * point buffers used in turn: the chart keeps the array it was given (it does not copy typed
 * arrays) and reads it until it has drawn the next one.
 */
export class PointBuffers {
  indexes = new Uint32Array(0);
  private readonly points: Float64Array[][] = [];
  private turn = 0;

  /** A buffer of at least `size` numbers for series `series`, in this step's turn. */
  take(series: number, size: number): Float64Array {
    const pair = (this.points[series] ??= [new Float64Array(0), new Float64Array(0)]);
    let buffer = pair[this.turn] as Float64Array;
    // Grown with room to spare, so that a zoom does not grow it at every step.
    if (buffer.length < size) pair[this.turn] = buffer = new Float64Array(Math.max(size, buffer.length * 2, 512));
    return buffer;
  }

  /** The next step writes to the other buffer of each series. */
  next(): void {
    this.turn = 1 - this.turn;
  }
}

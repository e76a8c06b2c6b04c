#!/usr/bin/env node
// Essentia's tempo estimators as peers of the tempo benchmark, run under node
// through essentia.js (WebAssembly). Never part of the program.
//
// Usage: node essentia_peers.js METHOD FILE.f32...
//   METHOD: multifeature | degara (RhythmExtractor2013) | percival (PercivalBpmEstimator)
//   FILE.f32: raw float mono at 44.1 kHz (the benchmark's first 45 s)
// Prints one line per file: FILE <tab> bpm <tab> seconds, the seconds being the
// estimator's own call (the WebAssembly start-up, done once, and reading the file
// are left out, as ours leaves out loading the program).
//
// essentia.js is installed from npm into a cache folder by install-peers.sh; set
// ESSENTIA_JS_DIR to the folder holding node_modules (default
// ~/.cache/cadmira/essentia).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = process.env.ESSENTIA_JS_DIR || path.join(os.homedir(), '.cache', 'cadmira', 'essentia');
const { Essentia, EssentiaWASM } = require(path.join(dir, 'node_modules', 'essentia.js'));

const [method, ...files] = process.argv.slice(2);
const essentia = new Essentia(EssentiaWASM);

function estimate(signal) {
  switch (method) {
    case 'multifeature':
    case 'degara':
      // The algorithm's own defaults for the tempo range (40..208).
      return essentia.RhythmExtractor2013(signal, 208, method, 40).bpm;
    case 'percival':
      return essentia.PercivalBpmEstimator(signal).bpm;
    default:
      throw new Error('unknown method ' + method);
  }
}

for (const file of files) {
  const bytes = fs.readFileSync(file);
  const samples = new Float32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
  let bpm = '';
  const start = process.hrtime.bigint();
  let signal = null;
  try {
    signal = essentia.arrayToVector(samples);
    bpm = estimate(signal).toFixed(3);
  } catch (e) {
    process.stderr.write(file + ': ' + e + '\n');
  } finally {
    if (signal && signal.delete) {
      signal.delete();
    }
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  process.stdout.write(file + '\t' + bpm + '\t' + seconds.toFixed(5) + '\n');
}

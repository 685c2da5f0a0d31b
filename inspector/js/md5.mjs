// The per-picture MD5 line, shared by the page's worker and decode.mjs: "INDEX TYPE WIDTHxHEIGHT
// MD5" over the visible Y, then U, then V samples, or "INDEX failed RESULT".
import { md5 } from '../node_modules/@noble/hashes/legacy.js';
import { bytesToHex } from '../node_modules/@noble/hashes/utils.js';
import { PICTURE_TYPES } from './quenver.mjs';

export function pictureMd5(i420) {
  return bytesToHex(md5(i420));
}

export function frameMd5Line(index, picture, md5Hex) {
  if (picture.result !== 0) return `${index} failed ${picture.result}`;
  return `${index} ${PICTURE_TYPES[picture.type]} ${picture.width}x${picture.height} ${md5Hex}`;
}

// The per-picture MD5 line, shared by the page's worker and decode.mjs: "INDEX TYPE WIDTHxHEIGHT
// MD5" over the visible Y, then U, then V samples, or "INDEX failed RESULT". The module takes
// the MD5 (Session.md5).
import { PICTURE_TYPES } from './quenver.mjs';
import { splitStream } from './stream.mjs';

export function frameMd5Line(index, picture, md5Hex) {
  if (picture.result !== 0 && !picture.concealed) return `${index} failed ${picture.result}`;
  const marked = picture.concealed ? ` concealed ${picture.concealed}` : '';
  return `${index} ${PICTURE_TYPES[picture.type]} ${picture.width}x${picture.height} ${md5Hex}${marked}`;
}

// Decodes a whole stream file on a new session (`playback`: { conceal, deblock }, the session's
// concealment and post-filter mode): its per-picture lines, the number of pictures
// that failed, and the container's damage (null when it ended cleanly). Throws StreamError
// for a file that is no stream.
export function frameMd5Lines(quenver, bytes, playback = {}) {
  const stream = splitStream(bytes);
  const session = quenver.openSession();
  if (playback.conceal) session.setConcealment(true);
  if (playback.deblock) session.setDeblocking(playback.deblock);
  let failed = 0;
  const lines = stream.frames.map((frame, index) => {
    const picture = session.decode(frame.data, { i420: false });
    if (picture.result !== 0) ++failed;
    return frameMd5Line(index, picture, picture.result === 0 || picture.concealed ? session.md5() : '');
  });
  session.close();
  return { lines, failed, error: stream.error };
}

// Writing text to the clipboard: the asynchronous clipboard where the page may use it, else a
// hidden text area and the copy command; a refusal is thrown to the caller.
export { copyToBrowserClipboard as copyText } from '@core';

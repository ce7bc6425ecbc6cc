// The view's images: only the view's own image addresses, fetched with the
// page's key.
import { withToken } from "./transport.js";

// Image fetches at once: the browser's connections to the program are few,
// and a document of a thousand pictures would otherwise hold every one of
// them, the page's actions and its stream then waiting behind the pictures.
const maxImageFetches = 4;
let imageFetches = 0;
const waitingFetches = [];

function startWaitingFetches() {
  while (imageFetches < maxImageFetches && waitingFetches.length > 0) waitingFetches.shift()();
}

// An image of the view, fetched with the page's key and shown through a
// blob: address (an <img> could not send the key); each is fetched once per
// document, not at all once the document is gone, and its address revoked
// when the document goes.
function viewImage(drawn, url) {
  if (!drawn.images.has(url)) {
    drawn.images.set(url, new Promise((resolve) => {
      waitingFetches.push(() => {
        if (drawn.revoked) {
          resolve(null);
          return;
        }
        imageFetches += 1;
        fetch(url, { headers: withToken() })
          .then((response) => (response.ok ? response.blob() : null))
          .then((blob) => (blob && !drawn.revoked ? URL.createObjectURL(blob) : null))
          .catch(() => null)
          .then(resolve)
          .finally(() => {
            imageFetches -= 1;
            startWaitingFetches();
          });
      });
      startWaitingFetches();
    }));
  }
  return drawn.images.get(url);
}

export function revokeViewImages(drawn) {
  drawn.revoked = true;
  for (const shown of drawn.images.values()) {
    shown.then((blobUrl) => blobUrl && URL.revokeObjectURL(blobUrl));
  }
}

// Shows each IMG of the view's drawn document (`drawn`) the image the
// program has for it, at the size the document or else the program gives;
// once for each list of images the program sends.
export function updateViewImages(drawn, entry) {
  if (drawn.imagesApplied === entry.images) return;
  drawn.imagesApplied = entry.images;
  const images = new Map((entry.images || []).map((image) => [String(image.index), image]));
  for (const img of drawn.content.querySelectorAll("img[data-index]")) {
    const image = images.get(img.dataset.index);
    const url = image && image.state === "shown" && typeof image.url === "string" && image.url.startsWith("/image/")
      ? image.url : null;
    if (url && img.dataset.source !== url) {
      img.dataset.source = url;
      viewImage(drawn, url).then((blobUrl) => {
        if (blobUrl && img.dataset.source === url) img.setAttribute("src", blobUrl);
      });
    }
    img.classList.toggle("missing", Boolean(image) && image.state === "failed");
    if (image && image.width > 0 && !img.hasAttribute("width")) img.width = image.width;
    if (image && image.height > 0 && !img.hasAttribute("height")) img.height = image.height;
  }
}

// Tellavo's service worker: keeps every file of one version of the game in a
// cache of its own, so that after one visit the game starts with no network.
//
// A new version is fetched and kept whole while the old one plays on; it takes
// over at once, but a running game already holds all it needs and is never
// reloaded, so the player meets the new version at the next load. The session
// records live in IndexedDB, which no version of this worker touches.
'use strict';

// scripts/web-dist writes the version and the version's files (relative to
// this worker) here.
const VERSION = 'unbuilt';
const FILES = [];
// Files a page fetches only when it needs them (the names face, for a name
// the page's own faces lack): kept the first time, so that a first visit
// fetches no more than it shows.
const ON_DEMAND = [];

const CACHE_PREFIX = 'tellavo-';
const CACHE = CACHE_PREFIX + VERSION;
const PAGE = 'index.html';
const scope = self.registration.scope;
const kept = new Set(FILES.map((name) => new URL(name, scope).href));
const onDemand = new Set(ON_DEMAND.map((name) => new URL(name, scope).href));
const pageUrl = new URL(PAGE, scope).href;

// A page fetched for the cache must be this version's page, or the files it
// names might be missing from the cache; the install fails and is tried again
// at a later visit.
async function fetchForCache(name) {
  const hashed = /\.[0-9a-f]{10}\.[A-Za-z0-9]+$/.test(name);
  const response = await fetch(new Request(new URL(name, scope), { cache: hashed ? 'default' : 'no-cache' }));
  if (!response.ok) throw new Error(`${name}: ${response.status}`);
  if (name === PAGE && !(await response.clone().text()).includes(VERSION)) {
    throw new Error(`${name} is not version ${VERSION}`);
  }
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    const responses = await Promise.all(FILES.map(fetchForCache));
    await Promise.all(responses.map((response, i) => cache.put(new URL(FILES[i], scope), response)));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(CACHE_PREFIX) && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

function isPage(request, url) {
  return request.mode === 'navigate' && (url.href === scope || url.href === pageUrl);
}

async function fromCache(request, key) {
  const cache = await caches.open(CACHE);
  return (await cache.match(key, { ignoreVary: true })) || fetch(request);
}

async function keptOnUse(request, key) {
  const cache = await caches.open(CACHE);
  const found = await cache.match(key, { ignoreVary: true });
  if (found) return found;
  const response = await fetch(request);
  if (response.ok) await cache.put(key, response.clone());
  return response;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  if (isPage(request, url)) event.respondWith(fromCache(request, pageUrl));
  else if (kept.has(url.href)) event.respondWith(fromCache(request, url.href));
  else if (onDemand.has(url.href)) event.respondWith(keptOnUse(request, url.href));
});

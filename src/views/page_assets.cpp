/*
 * Supplies the stylesheet and the script that writeNodePage copies unescaped into the page, so
 * neither may contain the closing tag of its own element. Both depend on the ids and class names
 * in the generated markup, and the script builds nodes with the same classes, so a renamed class
 * has to change in every place. The script parses the data block on first need, then fills folded
 * branches as they are opened. Links to a place and search results both go through reveal, which
 * unfolds and opens the branches above a row before its element is used.
 */
#include "views/page_assets.h"

// Colours are custom properties, so the dark and print blocks only reassign them. The print block
// must stay last: its :root rule has the same specificity as the dark one and wins by order alone.
// Likewise .name.expired follows .name.loop, so an expired loop is dimmed and struck through but
// stays bold. While the tree has the class filtered, every li is hidden and only those marked
// shown return, which is why the script marks the ancestors of a hit too. The child selectors in
// the hit and target rules keep the highlight off the systems below that place.
const std::string_view pageStyle = R"(
:root { color-scheme: light dark; --text: #222; --back: #fff; --dim: #666; --rule: #ccc; --link: #05a;
  --loop: #b00; --stale: #a60; --bar: #4a7fb5; --hit: #ffe58a; }
@media (prefers-color-scheme: dark) {
  :root { --text: #ddd; --back: #16181c; --dim: #999; --rule: #444; --link: #7ab8ff;
    --loop: #ff6b6b; --stale: #e0a040; --bar: #6a9fd5; --hit: #5a4a00; }
}
body { font-family: sans-serif; margin: 1.5em; color: var(--text); background: var(--back); }
a { color: var(--link); }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; border-bottom: 1px solid var(--rule); }
.made, .seen, .below, .route { color: var(--dim); }
.seen, .below { font-size: 0.9em; }
ul.counts { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 0.4em 1.5em; font-size: 1.1em; }
ol.places { columns: 22em; }
ul.tree, ul.tree ul { list-style: none; margin: 0; padding-left: 1.2em; }
ul.tree { padding-left: 0; }
ul.tree li { margin: 0.1em 0; }
ul.tree ul { border-left: 1px dotted var(--rule); }
.leaf { padding-left: 1.1em; }
.name { font-family: monospace; }
.name.self { font-weight: bold; }
.name.loop { color: var(--loop); font-weight: bold; }
.name.stale { color: var(--stale); font-style: italic; }
.name.expired { text-decoration: line-through; color: var(--dim); }
.byte { border: 1px solid currentColor; border-radius: 2px; padding: 0 1px; font-size: 0.85em; }
.flags { color: var(--link); font-family: monospace; }
.mark { color: #fff; border-radius: 3px; padding: 0 0.3em; font-size: 0.8em; }
.loopmark { background: #b00; }
.expiredmark { background: #777; }
.target > .leaf, .target > details > summary, :target > .leaf, :target > details > summary { background: var(--hit); }
#search-box input { font-size: 1em; width: 20em; max-width: 100%; }
#tree.filtered li { display: none; }
#tree.filtered li.shown { display: list-item; }
#tree.filtered li.hit > .leaf .name, #tree.filtered li.hit > details > summary .name { background: var(--hit); }
ul.index { columns: 18em; list-style: none; padding-left: 0; }
.deep { color: var(--dim); }
.warning { color: var(--loop); font-weight: bold; }
.wide { overflow-x: auto; }
table { border-collapse: collapse; }
th, td { padding: 0.2em 0.6em; border-bottom: 1px solid var(--rule); }
td.number { text-align: right; font-family: monospace; white-space: nowrap; }
dl.legend dt { font-family: monospace; font-weight: bold; float: left; clear: left; width: 2em; }
dl.legend dd { font-family: monospace; margin-left: 2.5em; }
svg text { font-family: sans-serif; font-size: 11px; fill: var(--text); }
svg rect { fill: var(--bar); }
svg .axis { stroke: var(--dim); }
@media print {
  :root { --text: #000; --back: #fff; --dim: #444; --link: #000; --hit: transparent; }
  #search-box { display: none; }
  a { text-decoration: none; }
  .wide { overflow: visible; }
  h2 { break-after: avoid; }
  .mark { color: #000; background: none; border: 1px solid #000; }
}
)";

// Rows are tab-separated: depth, age in days, bits (1 loop, 2 expired), systems below, flag marks,
// name. They stand in preorder, and end[k] is the row after k's subtree: depths 0, 1, 2, 1 give
// ends 4, 3, 3, 4, so the root's children are found by stepping from 1 to end[1] = 3. A row's
// number is also its element id. reveal must unfold from the root down, since a deeper element
// exists only once its parent is filled. toggle does not bubble, hence the capturing listener. The
// final follow call needs the search variables assigned before it.
const std::string_view pageScript = R"(
(function () {
  'use strict';
  var block = document.getElementById('tree-data');
  var tree = document.getElementById('tree');
  if (!block || !tree) return;
  var today = +block.dataset.today, period = +block.dataset.period, all = block.dataset.all === '1';
  var rows = null, depth, parent, end, loopsBefore, texts = null;

  function load() {
    if (rows) return;
    var lines = block.textContent.split('\n');
    rows = [];
    for (var i = 0; i < lines.length; i++) if (lines[i] !== '') rows.push(lines[i].split('\t'));
    var n = rows.length, stack = [];
    depth = new Int32Array(n); parent = new Int32Array(n); end = new Int32Array(n);
    loopsBefore = new Int32Array(n + 1);
    for (var k = 0; k < n; k++) {
      var d = +rows[k][0];
      depth[k] = d;
      while (stack.length > d) end[stack.pop()] = k;
      parent[k] = stack.length ? stack[stack.length - 1] : -1;
      stack.push(k);
      loopsBefore[k + 1] = loopsBefore[k] + (+rows[k][2] & 1);
    }
    while (stack.length) end[stack.pop()] = n;
  }

  var markup = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  function escapeChar(c) { return markup[c] || c; }
  // A name of the data block as the page shows it: escaped bytes marked.
  function nameHtml(text) {
    return text.replace(/\\u00([0-9a-f]{2})|\\([\s\S])|[&<>"']/g, function (all, hex, quoted) {
      if (hex) {
        var code = parseInt(hex, 16);
        return code < 32 || code >= 127 ? '<span class="byte">\\u00' + hex + '</span>'
                                        : escapeChar(String.fromCharCode(code));
      }
      return escapeChar(quoted || all);
    });
  }
  function nameText(text) {
    return text.replace(/\\u00([0-9a-f]{2})|\\([\s\S])/g, function (all, hex, quoted) {
      if (!hex) return quoted;
      var code = parseInt(hex, 16);
      return code < 32 || code >= 127 ? all : String.fromCharCode(code);
    });
  }
  function date(age) { return new Date((today - age) * 86400000).toISOString().slice(0, 10); }
  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }

  function flagsHtml(text) {
    if (!text) return '';
    var marks = text.match(/(\\u00[0-9a-f]{2}|\\[\s\S]|[^,])(-?\d+),/g) || [], letters = '', title = [];
    for (var i = 0; i < marks.length; i++) {
      var m = /^(\\u00[0-9a-f]{2}|\\[\s\S]|[^,])(-?\d+),$/.exec(marks[i]), age = +m[2];
      letters += m[1];
      title.push(nameText(m[1]) + ' ' + date(age) + (all && age > period ? ' (expired)' : ''));
    }
    return ' <span class="flags" title="' + title.join(', ').replace(/[&<>"']/g, escapeChar) + '">[' +
           nameHtml(letters) + ']</span>';
  }

  function nodeHtml(k) {
    var row = rows[k], age = +row[1], bits = +row[2], loop = bits & 1, expired = bits & 2, systems = +row[3];
    var classes = 'name' + (loop ? ' loop' : '') + (!expired && age > period / 2 ? ' stale' : '') +
                  (expired ? ' expired' : '');
    var label = '<span class="' + classes + '">' + nameHtml(row[5] || '(no name)') + '</span> <span class="seen">' +
                date(age) + '</span>' + flagsHtml(row[4]) + (loop ? ' <span class="mark loopmark">loop</span>' : '') +
                (expired ? ' <span class="mark expiredmark">expired</span>' : '');
    if (end[k] === k + 1) return '<li id="n' + k + '"><span class="leaf">' + label + '</span></li>';
    var loops = loopsBefore[end[k]] - loopsBefore[k + 1];
    return '<li id="n' + k + '"><details data-at="' + k + '"><summary>' + label + ' <span class="below">' +
           plural(systems, 'system', 'systems') + (loops ? ', ' + plural(loops, 'loop', 'loops') : '') +
           '</span></summary><ul></ul></details></li>';
  }

  // Writes the children of a folded node that the page holds only as data.
  function unfold(details) {
    if (!details.dataset.at || details.dataset.unfolded) return;
    load();
    var k = +details.dataset.at, html = '';
    for (var c = k + 1; c < end[k]; c = end[c]) html += nodeHtml(c);
    details.lastElementChild.innerHTML = html;
    details.dataset.unfolded = '1';
  }
  document.addEventListener('toggle', function (event) {
    if (event.target.tagName === 'DETAILS' && event.target.open) unfold(event.target);
    if (event.target.id === 'index' && event.target.open) linkIndex();
  }, true);

  // Opens every branch above a place; its element exists afterwards.
  function reveal(k) {
    load();
    var path = [];
    for (var p = parent[k]; p >= 0; p = parent[p]) path.push(p);
    for (var i = path.length - 1; i >= 0; i--) {
      var details = document.getElementById('n' + path[i]).querySelector(':scope > details');
      unfold(details);
      details.open = true;
    }
    return document.getElementById('n' + k);
  }

  var marked = null;
  function follow() {
    var m = /^#n(\d+)$/.exec(location.hash);
    if (!m) return;
    load();
    var k = +m[1];
    if (k >= rows.length) return;
    // A search hides every place it did not find, the target too.
    if (tree.classList.contains('filtered')) {
      clearTimeout(timer);
      input.value = '';
      status.textContent = '';
      clearFilter();
    }
    var element = reveal(k);
    if (marked) marked.classList.remove('target');
    marked = element;
    element.classList.add('target');
    element.scrollIntoView({ block: 'center' });
  }
  window.addEventListener('hashchange', follow);
  // A link to the place already in the address bar changes no hash.
  document.addEventListener('click', function (event) {
    var link = event.target.closest && event.target.closest('a[href^="#n"]');
    if (link && link.getAttribute('href') === location.hash) follow();
  });

  var indexLinked = false;
  function linkIndex() {
    if (indexLinked) return;
    indexLinked = true;
    var spans = document.querySelectorAll('#index .deep');
    for (var i = 0; i < spans.length; i++) {
      var places = spans[i].dataset.places.split(' '), number = spans[i].parentNode.querySelectorAll('a').length;
      var html = '';
      for (var j = 0; j < places.length; j++) html += (j ? ' ' : '') + '<a href="#n' + places[j] + '">' + (number + j + 1) + '</a>';
      spans[i].innerHTML = html;
      spans[i].className = '';
    }
  }

  var box = document.getElementById('search-box'), input = box.querySelector('input'), status = box.querySelector('output');
  var shown = [], timer = 0, limit = 300;
  function clearFilter() {
    for (var i = 0; i < shown.length; i++) shown[i].classList.remove('shown', 'hit');
    shown = [];
    tree.classList.remove('filtered');
  }
  function filter() {
    clearFilter();
    var query = input.value.trim().toLowerCase();
    if (query.length < 2) { status.textContent = ''; return; }
    load();
    if (!texts) texts = rows.map(function (row) { return nameText(row[5]).toLowerCase(); });
    var hits = 0;
    for (var k = 1; k < rows.length; k++) {
      if (texts[k].indexOf(query) < 0) continue;
      if (++hits > limit) continue;
      var element = reveal(k);
      element.classList.add('hit');
      for (var e = element; e && e !== tree; e = e.parentElement) {
        if (e.tagName === 'LI') { if (e.classList.contains('shown')) break; e.classList.add('shown'); shown.push(e); }
      }
    }
    tree.classList.add('filtered');
    status.textContent = plural(hits, 'place matches', 'places match') + (hits > limit ? '; the first ' + limit + ' are shown' : '');
  }
  input.addEventListener('input', function () { clearTimeout(timer); timer = setTimeout(filter, 200); });
  box.hidden = false;
  follow();
})();
)";

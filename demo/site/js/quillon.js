// What every page of the demo site shares: calls into the program through its
// bridge object LXJsToCpp (present only inside Quillon, on the firm's own site),
// the font switch the program calls on every page, and a status line.
var Quillon = {
  // Calls a bridge method by name with the remaining arguments.
  call: function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    if (typeof window.LXJsToCpp !== 'object' || typeof window.LXJsToCpp[name] !== 'function') {
      Quillon.status('LXJsToCpp.' + name + ': 不在Quillon中打开, 无法调用');
      return undefined;
    }
    Quillon.status('LXJsToCpp.' + name + '(' + args.join(', ') + ')');
    return window.LXJsToCpp[name].apply(null, args);
  },
  status: function (text) {
    var line = document.getElementById('quillon-status');
    if (line) line.textContent = text;
  },
  // Reads one value of the page's query ("?codes=...").
  query: function (name) {
    var parts = window.location.search.replace(/^\?/, '').split('&');
    for (var i = 0; i < parts.length; ++i) {
      var pair = parts[i].split('=');
      if (decodeURIComponent(pair[0]) === name) return decodeURIComponent(pair.slice(1).join('='));
    }
    return '';
  }
};

// The program's font mode: 1 on newer systems (YaHei), 2 otherwise (SongTi).
var quillonFontId = '';
function changefontid(id) {
  quillonFontId = id;
  document.body.className = id === '1' ? 'font-yahei' : 'font-song';
}

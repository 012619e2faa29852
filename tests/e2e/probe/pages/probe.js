// Shared by the probe's test pages: report to the probe, then move on.
window.probe = {
  api: window.__TALVENIX__,
  report(fields) {
    return this.api.invoke('probe.report', Object.assign({ page: location.href }, fields));
  },
  // One call's outcome, as the page saw it.
  async attempt(cmd, args) {
    try {
      const value = await this.api.invoke(cmd, args);
      return this.report({ type: 'result', cmd, ok: true, value });
    } catch (error) {
      return this.report({ type: 'result', cmd, ok: false, error });
    }
  },
  next() { return this.api.invoke('probe.next'); },
  // A link the page clicks itself; a `download` name makes it a download link.
  click(href, download) {
    const a = document.createElement('a');
    a.href = href;
    if (download) a.download = download;
    document.body.append(a);
    a.click();
  },
  // A frame of `src` added to the page.
  frame(src) {
    const f = document.createElement('iframe');
    f.src = src;
    document.body.append(f);
  },
};

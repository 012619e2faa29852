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
};

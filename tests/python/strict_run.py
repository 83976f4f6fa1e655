"""A pytest plugin: a run in which any collected test was skipped or did not run fails."""

NOT_RUN = ("skipped", "xfailed")


def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    not_run = {kind: len(reporter.stats.get(kind, ())) for kind in NOT_RUN}
    not_run = {kind: count for kind, count in not_run.items() if count}
    if not_run:
        session.exitstatus = 1
        reporter.write_line("FAILED: tests that did not run: %s" % not_run, red=True)

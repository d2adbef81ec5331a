.pragma library

.import "layout_allocation.js" as Allocation

// Where a newcomer panel goes, decided on plain records: every candidate placement is forecast on a clone of a
// layout snapshot, laid out the way the live tree would be, checked against the stacks already on screen and
// ranked. Live items are only carried along, never touched.

const geometry_epsilon = 0.0001
const score_epsilon = 0.000001
const edges = ["left", "right", "top", "bottom"]

// ---- Records

function copy_record(record) {
    return { policy: record.policy, preferred_size: record.preferred_size, actual: record.actual,
             weight: record.weight }
}

function expanding_record(weight) {
    return { policy: "expanding", preferred_size: 0, actual: 0, weight: weight }
}

function copy_rect(rect) {
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height }
}

function copy_tree(source, parent, ordering) {
    let order = source.order
    if (order === undefined || order === null) {
        order = ordering.next
        ++ordering.next
    }
    const panels = []
    for (const entry of source.panels || [])
        panels.push({ item: entry.item, profile: entry.profile, presentable: entry.presentable })
    const copy = {
        item: source.item,
        token: source.token || "",
        order: order,
        parent: parent,
        stack: !!source.stack,
        horizontal: !!source.horizontal,
        children: [],
        panels: panels,
        visible: !!source.visible,
        slot_sizing: source.slot_sizing ? copy_record(source.slot_sizing) : expanding_record(1),
        rect: copy_rect(source.rect)
    }
    for (const child of source.children || [])
        copy.children.push(copy_tree(child, copy, ordering))
    return copy
}

function clone_tree(root) {
    return copy_tree(root, null, { next: 0 })
}

function collect_nodes(node, found) {
    found.push(node)
    for (const child of node.children)
        collect_nodes(child, found)
    return found
}

// The first node, in preorder, that passes the test.
function find_node(root, test) {
    if (test(root))
        return root
    for (const child of root.children) {
        const found = find_node(child, test)
        if (found !== null)
            return found
    }
    return null
}

function find_item(root, item) {
    return find_node(root, node => node.item === item)
}

function find_order(root, order) {
    return find_node(root, node => node.order === order)
}

function find_panel(root, item) {
    return find_node(root, node => node.panels.some(entry => entry.item === item))
}

function inside(node, ancestor) {
    for (let current = node; current; current = current.parent) {
        if (current === ancestor)
            return true
    }
    return false
}

function axis_extent(rect, horizontal) {
    return horizontal ? rect.width : rect.height
}

// ---- Layout

function refresh_visibility(node) {
    if (node.stack) {
        node.visible = false
        for (const entry of node.panels) {
            if (entry.presentable) {
                node.visible = true
                break
            }
        }
        return node.visible
    }
    let visible = false
    for (const child of node.children)
        visible = refresh_visibility(child) || visible
    node.visible = visible
    return visible
}

function recursive_floor(node, horizontal, minimum) {
    if (node.stack)
        return minimum
    const along = node.horizontal === horizontal
    let floor = along ? 0 : -Infinity
    let visible = 0
    for (const child of node.children) {
        if (!child.visible)
            continue
        ++visible
        const child_floor = recursive_floor(child, horizontal, minimum)
        floor = along ? floor + child_floor : Math.max(floor, child_floor)
    }
    return visible === 0 ? minimum : floor
}

function layout_node(node, minimum) {
    if (node.stack)
        return
    const visible = []
    for (const child of node.children) {
        if (child.visible)
            visible.push(child)
        else if (node.horizontal)
            child.rect.width = 0
        else
            child.rect.height = 0
    }
    const policies = []
    const desires = []
    const floors = []
    const weights = []
    for (const child of visible) {
        const record = child.slot_sizing
        const floor = recursive_floor(child, node.horizontal, minimum)
        policies.push(record.policy)
        floors.push(floor)
        desires.push(Math.max(record.actual > 0 ? record.actual : record.preferred_size, floor))
        weights.push(record.weight > 0 ? record.weight : 1)
    }
    const extents = Allocation.distribute_extents(policies, desires, floors, weights,
                                                  axis_extent(node.rect, node.horizontal))
    let offset = 0
    visible.forEach((child, i) => {
        child.rect = node.horizontal
            ? { x: node.rect.x + offset, y: node.rect.y, width: extents[i], height: node.rect.height }
            : { x: node.rect.x, y: node.rect.y + offset, width: node.rect.width, height: extents[i] }
        offset += extents[i]
    })
    for (const child of node.children)
        layout_node(child, minimum)
}

function allocate(root, minimum) {
    refresh_visibility(root)
    layout_node(root, minimum)
}

// ---- Normalization

function remove_first_empty_stack(node) {
    const index = node.children.findIndex(child => child.stack && child.panels.length === 0)
    if (index < 0)
        return false
    node.children.splice(index, 1)
    return true
}

function repair_first_thin_split(node) {
    const index = node.children.findIndex(child => !child.stack && child.children.length < 2)
    if (index < 0)
        return false
    const thin = node.children[index]
    if (thin.children.length === 0) {
        node.children.splice(index, 1)
        return true
    }
    const only = thin.children[0]
    only.slot_sizing = copy_record(thin.slot_sizing)
    only.parent = node
    node.children[index] = only
    return true
}

// The proportions on screen survive the merge: expanding children are weighted by their current extents.
function dissolve_first_same_orientation_child(node) {
    const index = node.children.findIndex(child => !child.stack && child.horizontal === node.horizontal)
    if (index < 0)
        return false
    const merged = node.children[index]
    node.children.splice(index, 1, ...merged.children)
    for (const child of node.children) {
        const extent = axis_extent(child.rect, node.horizontal)
        if (child.slot_sizing.policy === "expanding" && extent > 0)
            child.slot_sizing.weight = extent
        child.parent = node
    }
    return true
}

function normalize_node(root, node, minimum) {
    for (const child of node.children.slice()) {
        if (!child.stack)
            normalize_node(root, child, minimum)
    }
    while (remove_first_empty_stack(node) || repair_first_thin_split(node) || dissolve_first_same_orientation_child(node))
        allocate(root, minimum)
}

// Every repair is laid out at once, so the tree needs laying out again only when its root was flattened.
function normalize(root, minimum) {
    allocate(root, minimum)
    normalize_node(root, root, minimum)
    if (root.children.length === 1 && !root.children[0].stack) {
        const only = root.children[0]
        root.horizontal = only.horizontal
        root.children = only.children
        for (const child of root.children)
            child.parent = root
        allocate(root, minimum)
    }
}

// ---- Forecast operations

function add_incoming(stack, incoming) {
    const presentable = incoming.presentable !== false
    const entry = stack.panels.find(candidate => candidate.item === incoming.item)
    if (entry) {
        entry.profile = incoming.profile
        entry.presentable = presentable
        return
    }
    stack.panels.push({ item: incoming.item, profile: incoming.profile, presentable: presentable })
}

function remove_incoming(root, incoming) {
    const holder = find_panel(root, incoming.item)
    if (holder === null)
        return
    holder.panels.splice(holder.panels.findIndex(entry => entry.item === incoming.item), 1)
}

function fresh_node(parent, stack, token, order) {
    return {
        item: null,
        token: token,
        order: order,
        parent: parent,
        stack: stack,
        horizontal: !(parent && parent.horizontal),
        children: [],
        panels: [],
        visible: false,
        slot_sizing: expanding_record(1),
        rect: copy_rect(parent.rect)
    }
}

function fresh_stack(parent, incoming, weight, order) {
    const stack = fresh_node(parent, true, "new_stack", order)
    const preferred = incoming.preferred_size
    stack.slot_sizing = preferred > 0 ? { policy: "preferred", preferred_size: preferred, actual: 0, weight: 1 }
                                      : expanding_record(weight)
    add_incoming(stack, incoming)
    return stack
}

function mean_weight(owner) {
    const weights = owner.children.filter(child => child.slot_sizing.policy === "expanding")
        .map(child => child.slot_sizing.weight > 0 ? child.slot_sizing.weight : 1)
    return weights.length === 0 ? 1 : weights.reduce((total, weight) => total + weight, 0) / weights.length
}

function edge_is_horizontal(edge) {
    return edge === "left" || edge === "right"
}

function edge_is_leading(edge) {
    return edge === "left" || edge === "top"
}

function join_forecast(base, incoming, target, minimum) {
    const root = clone_tree(base)
    const copy = find_item(root, target.item)
    const holder = find_panel(root, incoming.item)
    if (holder !== null && holder !== copy)
        remove_incoming(root, incoming)
    add_incoming(copy, incoming)
    normalize(root, minimum)
    return root
}

function split_forecast(base, incoming, target, edge, order) {
    const root = clone_tree(base)
    const donor = find_item(root, target.item)
    const parent = donor.parent
    remove_incoming(root, incoming)
    const axis = edge_is_horizontal(edge)
    const leading = edge_is_leading(edge)
    let group = parent
    let stack = null
    if (parent.horizontal === axis) {
        stack = fresh_stack(parent, incoming, mean_weight(parent), order)
        const index = parent.children.indexOf(donor)
        parent.children.splice(leading ? index : index + 1, 0, stack)
    } else {
        group = fresh_node(parent, false, "new_parent", order + 1)
        group.horizontal = axis
        group.slot_sizing = copy_record(donor.slot_sizing)
        group.rect = copy_rect(donor.rect)
        parent.children[parent.children.indexOf(donor)] = group
        donor.parent = group
        donor.slot_sizing = expanding_record(1)
        stack = fresh_stack(group, incoming, 1, order)
        group.children = leading ? [stack, donor] : [donor, stack]
    }
    return { root: root, group: group, donor: donor, addition: stack, stack: stack }
}

function root_forecast(base, incoming, edge, order) {
    const root = clone_tree(base)
    const trivial = root.children.length === 0 || (root.children.length === 1 && root.children[0].stack)
    remove_incoming(root, incoming)
    const axis = edge_is_horizontal(edge)
    if (trivial)
        root.horizontal = axis
    if (root.horizontal !== axis) {
        const wrapper = fresh_node(root, false, "new_parent", order + 1)
        wrapper.horizontal = root.horizontal
        wrapper.children = root.children
        for (const child of wrapper.children)
            child.parent = wrapper
        root.children = [wrapper]
        root.horizontal = axis
    }
    const stack = fresh_stack(root, incoming, mean_weight(root), order)
    if (edge_is_leading(edge))
        root.children.unshift(stack)
    else
        root.children.push(stack)
    return root
}

// ---- Measures

function metric(profile, key) {
    return profile && profile[key] > 0 ? profile[key] : 0
}

function stack_metrics(stack) {
    const metrics = { minimum_width: 0, minimum_height: 0, comfortable_width: 0, comfortable_height: 0 }
    for (const entry of stack.panels) {
        const profile = entry.profile
        if (!entry.presentable || !profile)
            continue
        metrics.minimum_width = Math.max(metrics.minimum_width, metric(profile, "minimum_width"))
        metrics.minimum_height = Math.max(metrics.minimum_height, metric(profile, "minimum_height"))
        metrics.comfortable_width = Math.max(metrics.comfortable_width, metric(profile, "comfortable_width"))
        metrics.comfortable_height = Math.max(metrics.comfortable_height, metric(profile, "comfortable_height"))
    }
    return metrics
}

function deficit(extent, threshold) {
    return threshold > 0 ? Math.max(0, (threshold - extent) / threshold) : 0
}

function deficits(rect, metrics) {
    return [deficit(rect.width, metrics.minimum_width), deficit(rect.height, metrics.minimum_height),
            deficit(rect.width, metrics.comfortable_width), deficit(rect.height, metrics.comfortable_height)]
}

function comfortable(rect, metrics) {
    return rect.width + geometry_epsilon >= metrics.comfortable_width
            && rect.height + geometry_epsilon >= metrics.comfortable_height
}

function rect_loss(before, after) {
    return Math.max(deficit(after.width, before.width), deficit(after.height, before.height))
}

function same_rect(left, right) {
    return Math.abs(left.x - right.x) <= geometry_epsilon && Math.abs(left.y - right.y) <= geometry_epsilon
            && Math.abs(left.width - right.width) <= geometry_epsilon
            && Math.abs(left.height - right.height) <= geometry_epsilon
}

function desired_loss(rect, profile) {
    const desired_width = metric(profile, "desired_width")
    const desired_height = metric(profile, "desired_height")
    let loss = Math.max(desired_width > 0 ? Math.abs(rect.width - desired_width) / desired_width : 0,
                        desired_height > 0 ? Math.abs(rect.height - desired_height) / desired_height : 0)
    if (rect.width > 0 && rect.height > 0) {
        const aspect = rect.width / rect.height
        loss = Math.max(loss, deficit(aspect, metric(profile, "minimum_aspect")))
        const maximum_aspect = metric(profile, "maximum_aspect")
        if (maximum_aspect > 0)
            loss = Math.max(loss, Math.max(0, (aspect - maximum_aspect) / maximum_aspect))
    }
    return loss
}

function region_box(workspace, region) {
    const box = copy_rect(workspace)
    if (region === "left" || region === "right") {
        box.width = workspace.width / 2
        if (region === "right")
            box.x += box.width
    } else if (region === "top" || region === "bottom") {
        box.height = workspace.height / 2
        if (region === "bottom")
            box.y += box.height
    } else {
        box.x += workspace.width / 4
        box.y += workspace.height / 4
        box.width = workspace.width / 2
        box.height = workspace.height / 2
    }
    return box
}

function region_overlap(rect, workspace, region) {
    if (["left", "right", "top", "bottom", "center"].indexOf(region) < 0)
        return 1
    if (!(rect.width > 0) || !(rect.height > 0))
        return 0
    const box = region_box(workspace, region)
    const width = Math.max(0, Math.min(rect.x + rect.width, box.x + box.width) - Math.max(rect.x, box.x))
    const height = Math.max(0, Math.min(rect.y + rect.height, box.y + box.height) - Math.max(rect.y, box.y))
    return width * height / (rect.width * rect.height)
}

function relations(profile) {
    return {
        panels: profile && profile.preferred_panels ? Array.from(profile.preferred_panels) : [],
        kinds: profile && profile.preferred_kinds ? Array.from(profile.preferred_kinds) : []
    }
}

function relationship_tier(stack, profile) {
    const wanted = relations(profile)
    let tier = wanted.panels.length + wanted.kinds.length
    for (const entry of stack.panels) {
        const panel_index = wanted.panels.indexOf(entry.item)
        if (panel_index >= 0)
            tier = Math.min(tier, panel_index)
        const kind_index = entry.presentable && entry.profile ? wanted.kinds.indexOf(entry.profile.kind) : -1
        if (kind_index >= 0)
            tier = Math.min(tier, wanted.panels.length + kind_index)
    }
    return tier
}

function in_neighborhood(stack, profile, workspace) {
    const wanted = relations(profile)
    const related = wanted.panels.length + wanted.kinds.length
    if (related > 0 && relationship_tier(stack, profile) < related)
        return true
    const region = profile ? profile.region : undefined
    if (region === undefined || region === null || region === "any")
        return related === 0
    return region_overlap(stack.rect, workspace, region) + score_epsilon >= 0.5
}

function donor_fits(donor, incoming, horizontal, minimum) {
    const metrics = stack_metrics(donor)
    const newcomer_width = Math.max(minimum, metric(incoming.profile, "comfortable_width"))
    const newcomer_height = Math.max(minimum, metric(incoming.profile, "comfortable_height"))
    const donor_width = Math.max(minimum, metrics.comfortable_width)
    const donor_height = Math.max(minimum, metrics.comfortable_height)
    if (horizontal)
        return donor.rect.width + geometry_epsilon >= donor_width + newcomer_width
                && donor.rect.height + geometry_epsilon >= Math.max(donor_height, newcomer_height)
    return donor.rect.height + geometry_epsilon >= donor_height + newcomer_height
            && donor.rect.width + geometry_epsilon >= Math.max(donor_width, newcomer_width)
}

// The newcomer takes its share from the donor alone; every other child of the group keeps its size.
function adjust_donor_share(candidate, base, donor, incoming, minimum) {
    const key = candidate.group.horizontal ? "width" : "height"
    const newcomer_comfortable = Math.max(minimum, metric(incoming.profile, "comfortable_" + key))
    const room = donor.rect[key] - Math.max(minimum, stack_metrics(donor)["comfortable_" + key])
    const desired = metric(incoming.profile, "desired_" + key)
    const share = Math.max(newcomer_comfortable, Math.min(room, desired > 0 ? desired : newcomer_comfortable))
    refresh_visibility(candidate.root)
    for (const child of candidate.group.children) {
        if (!child.visible)
            continue
        let extent
        if (child === candidate.addition) {
            extent = share
        } else if (child === candidate.donor) {
            extent = donor.rect[key] - share
        } else {
            const original = child.item ? find_item(base, child.item) : null
            if (original === null)
                continue
            extent = original.rect[key]
        }
        if (child.slot_sizing.policy === "preferred")
            child.slot_sizing.actual = extent
        else
            child.slot_sizing.weight = extent
    }
    return share
}

// The measures of the stacks on screen, which every candidate is checked against.
function incumbent_measures(base_nodes) {
    const measures = new Map()
    for (const base of base_nodes) {
        if (!base.stack || !base.visible)
            continue
        const metrics = stack_metrics(base)
        measures.set(base, { metrics: metrics, before: deficits(base.rect, metrics) })
    }
    return measures
}

function incumbent_effects(base_nodes, after, donor, local_group, horizontal, newcomer, measures) {
    const known = measures || incumbent_measures(base_nodes)
    const by_order = new Map()
    for (const node of collect_nodes(after, []))
        by_order.set(node.order, node)
    let maximum = 0
    let total = 0
    let shrink_sum = 0
    for (const base of base_nodes) {
        if (!base.stack || !base.visible)
            continue
        const forecast = by_order.get(base.order)
        if (!forecast || !forecast.visible)
            return null
        const measure = known.get(base)
        const before = measure.before
        const now = deficits(forecast.rect, measure.metrics)
        for (let i = 0; i < now.length; ++i) {
            if (now[i] > before[i] + score_epsilon)
                return null
        }
        if (local_group === null || !inside(base, local_group)) {
            if (!same_rect(base.rect, forecast.rect))
                return null
        } else if (base !== donor) {
            const extent = axis_extent(base.rect, horizontal)
            const shrink = Math.max(0, extent - axis_extent(forecast.rect, horizontal))
            if (shrink > 0.1 * extent + geometry_epsilon)
                return null
            shrink_sum += shrink
        }
        const loss = rect_loss(base.rect, forecast.rect)
        maximum = Math.max(maximum, loss)
        total += loss
    }
    if (donor !== null) {
        const donor_after = by_order.get(donor.order)
        const donor_measure = known.get(donor)
        if (!donor_after || !comfortable(donor_after.rect, donor_measure ? donor_measure.metrics : stack_metrics(donor)))
            return null
        if (!comfortable(newcomer.rect, stack_metrics(newcomer)))
            return null
        if (shrink_sum > 0.2 * axis_extent(newcomer.rect, horizontal) + geometry_epsilon)
            return null
    }
    return { maximum: maximum, total: total }
}

// ---- Ranking

function rank_candidate(plan, destination, affinity, profile, workspace, effects, index, share_mode) {
    const shortfalls = deficits(destination.rect, stack_metrics(destination))
    const fit = shortfalls[2] <= score_epsilon && shortfalls[3] <= score_epsilon ? 0
              : shortfalls[0] <= score_epsilon && shortfalls[1] <= score_epsilon ? 1 : 2
    const structural = plan.kind === "split" || (plan.kind === "reveal" && plan.donor !== null)
    const overlap = region_overlap(destination.rect, workspace, profile ? profile.region : undefined)
    const region_class = overlap + score_epsilon >= 0.5 ? 0 : overlap > score_epsilon ? 1 : 2
    const profiled = destination.panels.filter(entry => entry.presentable && entry.profile)
    let loss = desired_loss(destination.rect, profile)
    for (const entry of profiled)
        loss = Math.max(loss, desired_loss(destination.rect, entry.profile))
    plan.score = [
        fit,
        fit === 2 ? Math.max(shortfalls[0], shortfalls[1]) : 0,
        fit === 2 ? Math.max(shortfalls[2], shortfalls[3]) : 0,
        structural ? 0 : 1,
        relationship_tier(affinity, profile),
        region_class,
        1 - overlap,
        loss,
        effects.maximum,
        effects.total,
        structural ? 0 : profiled.length,
        affinity.order,
        index,
        share_mode
    ]
    return plan
}

function better(candidate, current) {
    if (!current)
        return true
    for (let i = 0; i < candidate.score.length; ++i) {
        const difference = candidate.score[i] - current.score[i]
        if (Math.abs(difference) > score_epsilon)
            return difference < 0
    }
    return false
}

function make_plan(kind, forecast, target, source, donor, edge, adjusted) {
    return {
        kind: kind,
        target: target ? target.item : null,
        source: source ? source.item : null,
        donor: donor ? donor.item : null,
        edge: edge || "",
        adjusted_extent: adjusted,
        forecast: forecast,
        score: [],
        records: [],
        new_stack: null,
        new_parent: null,
        destination: null
    }
}

function complete_plan(plan, incoming) {
    if (!plan)
        return null
    const nodes = collect_nodes(plan.forecast, [])
    plan.records = nodes.map(node => ({ item: node.item, token: node.token, slot_sizing: copy_record(node.slot_sizing) }))
    plan.new_stack = nodes.find(node => node.token === "new_stack") || null
    plan.new_parent = nodes.find(node => node.token === "new_parent") || null
    plan.destination = find_panel(plan.forecast, incoming.item)
    for (const node of nodes)
        delete node.parent
    return plan
}

function reveal_group(source) {
    let addition = source
    let group = source.parent
    while (group && !group.visible) {
        addition = group
        group = group.parent
    }
    return { group: group || null, addition: addition }
}

// ---- Choice

function choose(snapshot, incoming, options) {
    const base = clone_tree(snapshot)
    refresh_visibility(base)
    const nodes = collect_nodes(base, [])
    const existing = find_panel(base, incoming.item)
    const minimum = options.min_child_extent

    if (options.required_panel) {
        const holder = find_panel(base, options.required_panel)
        if (holder === null)
            return null
        return complete_plan(make_plan(holder.visible ? "tab" : "reveal", join_forecast(base, incoming, holder, minimum),
                                       holder, existing, null, "", 0), incoming)
    }

    const stacks = nodes.filter(node => node.stack && node.visible)
    if (stacks.length === 0) {
        if (existing !== null)
            return complete_plan(make_plan("reveal", join_forecast(base, incoming, existing, minimum), existing,
                                           existing, null, "", 0), incoming)
        const root = clone_tree(base)
        root.children.push(fresh_stack(root, incoming, mean_weight(root), nodes.length))
        normalize(root, minimum)
        return complete_plan(make_plan("first", root, null, null, null, "", 0), incoming)
    }

    const workspace = base.rect
    const profile = incoming.profile
    const measures = incumbent_measures(nodes)
    let best = null
    const consider = (plan, destination, affinity, effects, index, share_mode) => {
        rank_candidate(plan, destination, affinity, profile, workspace, effects, index, share_mode)
        if (better(plan, best))
            best = plan
    }

    for (const stack of stacks) {
        const forecast = join_forecast(base, incoming, stack, minimum)
        const destination = find_panel(forecast, incoming.item)
        const effects = incumbent_effects(nodes, forecast, null, null, false, destination, measures)
        if (effects !== null)
            consider(make_plan("tab", forecast, stack, existing, null, "", 0), destination, stack, effects, 0, 0)
    }
    if (options.mode !== "useful_split")
        return complete_plan(best, incoming)

    for (const stack of stacks) {
        if (!in_neighborhood(stack, profile, workspace))
            continue
        edges.forEach((edge, edge_index) => {
            const axis = edge_is_horizontal(edge)
            if (!donor_fits(stack, incoming, axis, minimum))
                return
            for (const share_mode of [0, 1]) {
                const candidate = split_forecast(base, incoming, stack, edge, nodes.length)
                const adjusted = share_mode === 1 ? adjust_donor_share(candidate, base, stack, incoming, minimum) : 0
                normalize(candidate.root, minimum)
                const destination = find_panel(candidate.root, incoming.item)
                const local_group = stack.parent && stack.parent.horizontal === axis ? stack.parent : stack
                const effects = incumbent_effects(nodes, candidate.root, stack, local_group, axis, destination,
                                                  measures)
                if (effects !== null)
                    consider(make_plan("split", candidate.root, stack, existing, stack, edge, adjusted), destination,
                             stack, effects, edge_index, share_mode)
            }
        })
    }

    if (existing !== null && !existing.visible && options.first_presentation) {
        const reveal = reveal_group(existing)
        const group = reveal.group
        for (const child of group ? group.children : []) {
            if (!child.stack || !child.visible || !in_neighborhood(child, profile, workspace)
                    || !donor_fits(child, incoming, group.horizontal, minimum))
                continue
            for (const share_mode of [0, 1]) {
                const clone = clone_tree(base)
                add_incoming(find_order(clone, existing.order), incoming)
                const candidate = { root: clone, group: find_order(clone, group.order),
                                    donor: find_order(clone, child.order),
                                    addition: find_order(clone, reveal.addition.order),
                                    stack: find_order(clone, existing.order) }
                const adjusted = share_mode === 1 ? adjust_donor_share(candidate, base, child, incoming, minimum) : 0
                normalize(clone, minimum)
                const destination = find_panel(clone, incoming.item)
                const effects = incumbent_effects(nodes, clone, child, group, group.horizontal, destination, measures)
                if (effects !== null)
                    consider(make_plan("reveal", clone, existing, existing, child, "", adjusted), destination,
                             existing, effects, 4, share_mode)
            }
        }
    }
    return complete_plan(best, incoming)
}
